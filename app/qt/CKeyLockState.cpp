#include "app/qt/CKeyLockState.h"

#include <QGuiApplication>

#if TALLYSCRIBE_HAS_X11
// X11 names (None, Bool, Status...) clash with Qt's: included last, used only below.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace {

#if TALLYSCRIBE_HAS_X11
Display* X11Display() {
  auto* pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return pX11 ? pX11->display() : nullptr;
}

const char* IndicatorName(EKeyLock eKey) {
  switch (eKey) {
    case EKeyLock::kKana:
      return "Kana";
    case EKeyLock::kCaps:
      return "Caps Lock";
    case EKeyLock::kNum:
      return "Num Lock";
    case EKeyLock::kScroll:
      return "Scroll Lock";
  }
  return "";
}
#endif

}  // namespace

bool CKeyLockState::IsAvailable() const {
#if TALLYSCRIBE_HAS_X11
  return X11Display() != nullptr;
#else
  return false;
#endif
}

bool CKeyLockState::IsOn(EKeyLock eKey) const {
#if TALLYSCRIBE_HAS_X11
  Display* pDisplay = X11Display();
  if (pDisplay == nullptr)
    return false;
  // Only look the name up; an indicator the keymap lacks (Kana on most) reads as off.
  const Atom atom = XInternAtom(pDisplay, IndicatorName(eKey), True);
  if (atom == 0)
    return false;
  int bOn = 0;
  if (!XkbGetNamedIndicator(pDisplay, atom, nullptr, &bOn, nullptr, nullptr))
    return false;
  return bOn != 0;
#else
  (void)eKey;
  return false;
#endif
}
