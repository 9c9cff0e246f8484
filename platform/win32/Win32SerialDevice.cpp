#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ErrorText.h"
#include "platform/SerialDevice.h"
#include "platform/win32/CWinHandle.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32LineSettings.h"

namespace {

constexpr std::string_view kDeviceNamespace = "\\\\.\\";

// Errors after which the device will not answer through this handle again (an unplugged
// USB adapter, a pseudo-terminal whose other side hung up under Wine).
bool IsGoneError(DWORD nError) {
  switch (nError) {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_HANDLE_EOF:
    case ERROR_BROKEN_PIPE:
      return true;
    default:
      return false;
  }
}

// Errors of a name that still opens but whose device no longer answers: a USB adapter
// unplugged, or under Wine a COM name whose pseudo-terminal went away. Told as a device that
// is not there, so that a lost port stays lost until it comes back, as on other systems.
bool IsVanishedError(DWORD nError) {
  switch (nError) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
      return true;
    default:
      return false;
  }
}

// "COM3" becomes "\\.\COM3". Names that are empty, too long or hold a separator name no
// port: they could otherwise reach a file outside the device namespace.
bool MakeDevicePath(std::string_view strName, std::string& strPath, std::string& strWhy) {
  if (strName.empty()) {
    strWhy = "no port name given";
    return false;
  }
  if (!CheckPortNameLength(strName, strWhy))
    return false;
  if (strName.find_first_of(std::string_view("\\/:\0", 4)) != std::string_view::npos) {
    strWhy = "\"" + std::string(strName) + "\" is not a port name: give a name such as COM3";
    return false;
  }
  strPath = std::string(kDeviceNamespace) + std::string(strName);
  return true;
}

class CWin32SerialDevice final : public CSerialDevice {
 public:
  explicit CWin32SerialDevice(CWinHandle&& hPort) : m_hPort(std::move(hPort)) {}

  bool GetQueueSize(std::size_t& nBytes) override {
    nBytes = 0;
    if (m_bGone)
      return false;
    DWORD nErrors = 0;
    COMSTAT status{};
    // Also ends the read stop that fAbortOnError raised after a line error.
    if (!::ClearCommError(m_hPort.Get(), &nErrors, &status))
      return Fail();
    nBytes = status.cbInQue;
    return true;
  }

  bool Read(unsigned char* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
    nRead = 0;
    if (m_bGone || nBytes > MAXDWORD)
      return false;
    DWORD nGot = 0;
    const BOOL bRead =
        ::ReadFile(m_hPort.Get(), pBuffer, static_cast<DWORD>(nBytes), &nGot, nullptr);
    nRead = nGot;
    if (!bRead)
      return Fail();
    return true;
  }

  bool IsGone() const override { return m_bGone; }

  bool ApplyLineSettings() override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (m_bGone || !::GetCommState(m_hPort.Get(), &dcb))
      return false;
    SetLineSettings(dcb);
    return ::SetCommState(m_hPort.Get(), &dcb) != FALSE;  // purges nothing
  }

 private:
  bool Fail() {
    m_bGone = m_bGone || IsGoneError(::GetLastError());
    return false;
  }

  CWinHandle m_hPort;
  bool m_bGone = false;
};

class CWin32SerialPortOpener final : public CSerialPortOpener {
 public:
  std::unique_ptr<CSerialDevice> Open(std::string_view strName, std::string& strWhy,
                                      EPortError& eError) override {
    eError = EPortError::kOther;
    std::string strPath;
    if (!MakeDevicePath(strName, strPath, strWhy))
      return nullptr;
    // Read only; the driver grants a port to one program at a time whatever the share mode.
    CWinHandle hPort(::CreateFileA(strPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!hPort.IsOpen()) {
      const DWORD nError = ::GetLastError();
      strWhy = Win32PortErrorText(nError);
      eError = ErrorKind(nError);
      return nullptr;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(hPort.Get(), &dcb)) {
      if (IsVanishedError(::GetLastError())) {
        strWhy = std::string(kNoSuchDeviceText) + " (it does not answer)";
        eError = EPortError::kNotFound;
      } else {
        strWhy = kNotSerialDeviceText;
      }
      return nullptr;
    }
    SetLineSettings(dcb);
    if (!::SetCommState(hPort.Get(), &dcb)) {
      strWhy = "the port refused the line settings (" + Win32PortErrorText(::GetLastError()) + ")";
      return nullptr;
    }
    if (!::SetCommMask(hPort.Get(), kCommEventMask)) {
      strWhy = "the port refused its event mask (" + Win32PortErrorText(::GetLastError()) + ")";
      return nullptr;
    }
    // A driver that keeps its own timeouts still gives a usable port: results not tested.
    COMMTIMEOUTS timeouts{};
    (void)::GetCommTimeouts(hPort.Get(), &timeouts);
    SetReadTimeouts(timeouts);
    (void)::SetCommTimeouts(hPort.Get(), &timeouts);
    // What the driver held from before this open is no frame of ours: frames have no start
    // marker, so a stray byte would shift every frame after it.
    (void)::PurgeComm(hPort.Get(), PURGE_RXCLEAR);
    eError = EPortError::kNone;
    return std::make_unique<CWin32SerialDevice>(std::move(hPort));
  }

 private:
  static EPortError ErrorKind(DWORD nError) {
    switch (nError) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
        return EPortError::kNotFound;
      case ERROR_ACCESS_DENIED:  // what a port held by another program gives
      case ERROR_SHARING_VIOLATION:
        return EPortError::kInUse;
      default:
        return EPortError::kOther;
    }
  }
};

}  // namespace

std::unique_ptr<CSerialPortOpener> CreateSerialPortOpener() {
  return std::make_unique<CWin32SerialPortOpener>();
}
