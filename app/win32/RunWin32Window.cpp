#include "app/win32/RunWin32Window.h"

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <cstdio>

#include "app/AppTexts.h"
#include "app/win32/CWin32App.h"

int RunWin32Window(int, char**, CPlatform& platform, const CRunOptions& options) {
  // The folder browse needs COM in a single-threaded apartment on this thread.
  const HRESULT hrCom = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
  (void)::InitCommonControlsEx(&controls);

  int nResult = 1;
  {
    CWin32App app(::GetModuleHandleA(nullptr), platform, options);
    if (app.InitInstance()) {
      nResult = app.Run();
    } else {
      PrintFailure(app.GetStartError());
      std::fflush(stderr);
      // Started from the Start menu, nobody reads stderr.
      const std::string strText = StartFailedText(app.GetStartError());
      (void)::MessageBoxA(nullptr, strText.c_str(), kAppTitle, MB_ICONERROR);
    }
  }
  if (SUCCEEDED(hrCom))
    ::CoUninitialize();
  return nResult;
}
