// Looks at and drives tallyscribe.exe's window from outside, as a user would, for the window
// test under Wine (window_e2e.sh). Waits up to 30 s for what it looks for.
//   ts_window_probe frame EXE          the top-level window "TallyScribe": its size, whether it
//                                      has a menu bar, and that bar's menu resource in EXE
//                                      (Wine keeps a menu's items inside its own process)
//   ts_window_probe open ID CAPTION    sends command ID to the frame; waits for the dialog
//                                      CAPTION and prints its controls' texts
//   ts_window_probe cancel CAPTION     ends the dialog CAPTION with Cancel
//   ts_window_probe close              closes the frame as the close box does
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

template <typename F>
HWND WaitForWindow(F find) {
  for (int i = 0; i < 300; ++i) {
    const HWND hWnd = find();
    if (hWnd != nullptr)
      return hWnd;
    ::Sleep(100);
  }
  return nullptr;
}

HWND FindFrame() {
  return WaitForWindow([] {
    const HWND hWnd = ::FindWindowA("TallyScribeFrame", "TallyScribe");
    return hWnd != nullptr && ::IsWindowVisible(hWnd) ? hWnd : nullptr;
  });
}

HWND FindDialog(const char* pszCaption) {
  return WaitForWindow([&] {
    const HWND hWnd = ::FindWindowA("#32770", pszCaption);
    return hWnd != nullptr && ::IsWindowVisible(hWnd) ? hWnd : nullptr;
  });
}

void PrintMenu(HMENU hMenu, int nDepth) {
  const int nCount = ::GetMenuItemCount(hMenu);
  for (int i = 0; i < nCount; ++i) {
    char szText[256] = {};
    (void)::GetMenuStringA(hMenu, static_cast<UINT>(i), szText, sizeof(szText), MF_BYPOSITION);
    const HMENU hSub = ::GetSubMenu(hMenu, i);
    std::printf("%*s%s", nDepth * 2, "", szText);
    if (hSub == nullptr)
      std::printf("\t%u", ::GetMenuItemID(hMenu, i));
    std::printf("\n");
    if (hSub != nullptr)
      PrintMenu(hSub, nDepth + 1);
  }
}

BOOL CALLBACK PrintControl(HWND hWnd, LPARAM) {
  char szClass[64] = {};
  // WM_GETTEXT, not GetWindowText, which gives another process's edit control only the text
  // it was created with; wide and then UTF-8, so that "…" reads as itself.
  wchar_t szWideText[256] = {};
  char szText[768] = {};
  (void)::GetClassNameA(hWnd, szClass, sizeof(szClass));
  (void)::SendMessageW(hWnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(szWideText));
  (void)::WideCharToMultiByte(CP_UTF8, 0, szWideText, -1, szText, sizeof(szText), nullptr, nullptr);
  std::printf("%d\t%s\t%s", ::GetDlgCtrlID(hWnd), szClass, szText);
  if (std::string(szClass) == "ComboBox") {
    // The chosen entry and the number of entries: a drop-down list has no text of its own.
    const LRESULT nSel = ::SendMessageA(hWnd, CB_GETCURSEL, 0, 0);
    // Wide: Wine hands another process's combo text over as UTF-16 whatever was asked.
    wchar_t szWide[256] = {};
    char szEntry[256] = {};
    if (nSel != CB_ERR && ::SendMessageW(hWnd, CB_GETLBTEXTLEN, nSel, 0) < 255) {
      (void)::SendMessageW(hWnd, CB_GETLBTEXT, nSel, reinterpret_cast<LPARAM>(szWide));
      (void)::WideCharToMultiByte(CP_ACP, 0, szWide, -1, szEntry, sizeof(szEntry), nullptr,
                                  nullptr);
    }
    std::printf("\tchosen=%s\tentries=%ld", szEntry,
                static_cast<long>(::SendMessageA(hWnd, CB_GETCOUNT, 0, 0)));
  }
  if (std::string(szClass) == "Button")
    std::printf("\tenabled=%d", ::IsWindowEnabled(hWnd) ? 1 : 0);
  std::printf("\n");
  return TRUE;
}

int Fail(const char* pszWhat) {
  std::fprintf(stderr, "ts_window_probe: %s\n", pszWhat);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string strAction = argc > 1 ? argv[1] : "";
  if (strAction == "frame" && argc == 3) {
    const HWND hFrame = FindFrame();
    if (hFrame == nullptr)
      return Fail("no visible window titled TallyScribe");
    RECT rc{};
    (void)::GetWindowRect(hFrame, &rc);
    std::printf("size\t%ld\t%ld\n", rc.right - rc.left, rc.bottom - rc.top);
    std::printf("menu bar\t%s\n", ::GetMenu(hFrame) != nullptr ? "yes" : "no");
    const HMODULE hExe = ::LoadLibraryExA(argv[2], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HMENU hMenu = hExe != nullptr ? ::LoadMenuA(hExe, MAKEINTRESOURCEA(128)) : nullptr;
    if (hMenu == nullptr)
      return Fail("no menu 128 in the program");
    PrintMenu(hMenu, 0);
    return 0;
  }
  if (strAction == "open" && argc == 4) {
    const HWND hFrame = FindFrame();
    if (hFrame == nullptr)
      return Fail("no visible window titled TallyScribe");
    (void)::PostMessageA(hFrame, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[2])), 0);
    const HWND hDialog = FindDialog(argv[3]);
    if (hDialog == nullptr)
      return Fail("the dialog did not open");
    (void)::EnumChildWindows(hDialog, &PrintControl, 0);
    return 0;
  }
  if (strAction == "cancel" && argc == 3) {
    const HWND hDialog = FindDialog(argv[2]);
    if (hDialog == nullptr)
      return Fail("no such dialog");
    (void)::PostMessageA(hDialog, WM_COMMAND, IDCANCEL, 0);
    return 0;
  }
  if (strAction == "close") {
    const HWND hFrame = FindFrame();
    if (hFrame == nullptr)
      return Fail("no visible window titled TallyScribe");
    (void)::PostMessageA(hFrame, WM_CLOSE, 0, 0);
    return 0;
  }
  return Fail("usage: ts_window_probe frame EXE | open ID CAPTION | cancel CAPTION | close");
}
