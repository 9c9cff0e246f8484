#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The one place in the Windows build where a system error code becomes words. Any thread may
// call.

// The system's own words for nError, without the closing full stop; "system error <n>" where
// the system has none.
std::string Win32ErrorText(DWORD nError);

// "<context>: <the system's words>": the error keeps what was being done when it came.
std::string Win32Error(std::string_view strContext, DWORD nError);

// For a file or folder: the words of platform/ErrorText.h where the system's would mislead.
std::string Win32FileErrorText(DWORD nError);

// For a serial port. Windows refuses a port that another program holds as access denied, so
// the two cannot be told apart.
std::string Win32PortErrorText(DWORD nError);
