// The Windows entry point. tallyscribe.exe is a GUI-subsystem program, so a double-click
// opens the window without a console; the console options print to the console of the
// program that started it (cmd, PowerShell), or to wherever that program redirected them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cli/RunProgram.h"
#include "app/win32/RunWin32Window.h"

namespace {

bool HasStdHandle(DWORD nWhich) {
  const HANDLE h = ::GetStdHandle(nWhich);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

void ReopenOnConsole(DWORD nWhich, FILE* pStream) {
  const HANDLE h =
      ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return;
  (void)::SetStdHandle(nWhich, h);
  (void)std::freopen("CONOUT$", "w", pStream);
}

// Outputs that the parent did not redirect go to its console, when it has one.
void AttachParentConsole() {
  const bool bOut = HasStdHandle(STD_OUTPUT_HANDLE);
  const bool bErr = HasStdHandle(STD_ERROR_HANDLE);
  if ((bOut && bErr) || !::AttachConsole(ATTACH_PARENT_PROCESS))
    return;
  if (!bOut)
    ReopenOnConsole(STD_OUTPUT_HANDLE, stdout);
  if (!bErr)
    ReopenOnConsole(STD_ERROR_HANDLE, stderr);
}

// The window runs without arguments or with one file name; everything else is a console
// option (or a usage error, which is told on the console too).
bool IsConsoleRun(int argc, char** argv) {
  return argc > 1 && (argv[1][0] == '-' || std::strcmp(argv[1], "/?") == 0 || argc > 2);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  if (IsConsoleRun(__argc, __argv))
    AttachParentConsole();
  const int nResult = RunProgram(__argc, __argv, &RunWin32Window);
  std::fflush(stdout);
  std::fflush(stderr);
  return nResult;
}
