// The console twin of tallyscribe.exe, installed beside it as tallyscribe.com: typed as
// "tallyscribe" in cmd or PowerShell, .com is found before .exe, so the console options run in
// a console program. cmd waits for it, Ctrl+C reaches it as a console event, and a service
// wrapper can stop it with one; none of that holds for a window program. Without options it
// opens the window as the .exe does.
#include "app/cli/RunProgram.h"
#include "app/win32/RunWin32Window.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv, &RunWin32Window);
}
