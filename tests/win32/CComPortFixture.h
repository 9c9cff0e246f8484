#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

// The pseudo-terminal pair that pty_pair.sh set up before the test: TS_TEST_COM_PTY holds
// the port's name and the pair's folder on the Linux side ("COM8,/path"); Wine shows that
// folder under drive Z:. (One variable: ctest's discovery keeps only one.)
struct CComPortFixture {
  static std::string PortName() { return Part(0); }
  // The device side as a Windows path: Z: + the Linux path with backslashes.
  static std::string DevicePath() {
    const std::string strDir = Part(1);
    if (strDir.empty() || strDir.front() != '/')
      return "";
    std::string strPath = "Z:" + strDir + "/device";
    for (char& c : strPath) {
      if (c == '/')
        c = '\\';
    }
    return strPath;
  }

 private:
  static std::string Part(int nPart) {
    const char* pszValue = std::getenv("TS_TEST_COM_PTY");
    const std::string strValue = pszValue ? pszValue : "";
    const std::size_t nComma = strValue.find(',');
    if (nComma == std::string::npos)
      return "";
    return nPart == 0 ? strValue.substr(0, nComma) : strValue.substr(nComma + 1);
  }
};

// Writes bytes into the device side, as the measuring device would send them.
class CDeviceWriter {
 public:
  CDeviceWriter()
      : m_hDevice(::CreateFileA(CComPortFixture::DevicePath().c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~CDeviceWriter() {
    if (IsOpen())
      ::CloseHandle(m_hDevice);
  }
  CDeviceWriter(const CDeviceWriter&) = delete;
  CDeviceWriter& operator=(const CDeviceWriter&) = delete;

  bool IsOpen() const { return m_hDevice != INVALID_HANDLE_VALUE; }
  bool Send(const std::string& strBytes) {
    DWORD nWritten = 0;
    return ::WriteFile(m_hDevice, strBytes.data(), static_cast<DWORD>(strBytes.size()), &nWritten,
                       nullptr) &&
           nWritten == strBytes.size();
  }

 private:
  HANDLE m_hDevice;
};
