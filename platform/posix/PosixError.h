#pragma once

#include <string>
#include <string_view>

// The one place in the POSIX build where an errno value becomes words. Any thread may call.

// The system's own words for nErrno ("No such file or directory").
std::string PosixErrorText(int nErrno);

// "<context>: <the system's words>": the error keeps what was being done when it came.
std::string PosixError(std::string_view strContext, int nErrno);

// For a file or folder: the words of platform/ErrorText.h where the system's would mislead
// (a file that is created when missing reports ENOENT only for a missing folder).
std::string PosixFileErrorText(int nErrno);

// For a serial port.
std::string PosixPortErrorText(int nErrno);
