#pragma once

#include <cerrno>

// Runs a system call again for as long as a signal interrupts it; returns its last result
// (errno tells why when it is negative).
template <typename Call>
auto RetryOnEintr(Call call) {
  decltype(call()) nResult;
  do {
    nResult = call();
  } while (nResult < 0 && errno == EINTR);
  return nResult;
}
