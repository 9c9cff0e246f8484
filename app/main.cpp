// The program on Linux and other POSIX systems.
#include "app/cli/RunProgram.h"
#include "platform/OutputStream.h"
#include "platform/StopRequest.h"
#if TALLYSCRIBE_HAS_WINDOW
#include "app/qt/RunQtWindow.h"
#endif

#ifdef __linux__
// Runs before any library's start-up code: no file a library opens can take the number of a
// standard descriptor that the parent left closed, and a stop request that comes while the
// program is still loading waits for the logger's clean stop instead of killing it.
static void StartEarly() {
  (void)OpenStandardDescriptors();  // main() tries again and says so when it cannot
  CStopRequest::HoldEarly();
}
[[gnu::used, gnu::section(".preinit_array")]] static void (*const kStartEarly)() = &StartEarly;
#endif

int main(int argc, char** argv) {
#if TALLYSCRIBE_HAS_WINDOW
  return RunProgram(argc, argv, &RunQtWindow);
#else
  return RunProgram(argc, argv, nullptr);
#endif
}
