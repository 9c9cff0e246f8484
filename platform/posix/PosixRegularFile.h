#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/RegularFile.h"
#include "platform/posix/CPosixFd.h"

// The one way the POSIX build opens a file that another user or program can reach. open(2)
// with nFlags (O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, ...) plus O_NONBLOCK, O_NOCTTY and
// O_CLOEXEC, so that a FIFO without a peer or a device cannot hold the open up nor become the
// controlling terminal; then only a regular file is kept (with O_NONBLOCK, which a regular
// file's reads and writes do not heed).
// With O_NOFOLLOW in nFlags a link in the last place is told as a link. fd holds the file
// when the result IsOpen(), pInfo (if given) its fstat. Any thread.
CFileOpen OpenRegularFile(const std::string& strPath, int nFlags, mode_t nMode, CPosixFd& fd,
                          struct stat* pInfo = nullptr);
