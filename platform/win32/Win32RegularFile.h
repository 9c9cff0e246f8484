#pragma once

#include <windows.h>

#include <string>

#include "platform/RegularFile.h"
#include "platform/win32/CWinHandle.h"

// The one way the Windows build opens a file that another user or program can reach.
// CreateFileA with these arguments; then only a disk file that is not a folder is kept (a
// named pipe, a console or a device is refused), and with FILE_FLAG_OPEN_REPARSE_POINT in
// nFlags a link is refused as a link. file holds it when the result IsOpen(); pbExisted (if
// given) tells whether OPEN_ALWAYS or CREATE_ALWAYS found one there. Any thread.
CFileOpen OpenRegularFile(const std::string& strPath, DWORD nAccess, DWORD nShare,
                          DWORD nDisposition, DWORD nFlags, SECURITY_ATTRIBUTES* pAttributes,
                          CWinHandle& file, bool* pbExisted = nullptr);
