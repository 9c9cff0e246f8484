#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/win32/Win32LineSettings.h"

namespace {

// The word of DCB bit fields that follows BaudRate.
std::uint32_t FlagWord(const DCB& dcb) {
  std::uint32_t nWord = 0;
  std::memcpy(&nWord, reinterpret_cast<const char*>(&dcb) + offsetof(DCB, BaudRate) + 4,
              sizeof nWord);
  return nWord;
}

// A port reads back DCB fields unreliably under Wine, so the settings are checked on the
// structure that SetCommState receives.
TEST(Win32LineSettingsTest, SetsItsFieldsAndKeepsEveryOther) {
  for (const unsigned char nFill : {0x00, 0xFF}) {
    DCB dcb;
    std::memset(&dcb, nFill, sizeof dcb);
    const std::uint32_t nBefore = FlagWord(dcb);
    SetLineSettings(dcb);
    // Set: fBinary, fOutxCtsFlow, DTR enabled, fTXContinueOnXoff, RTS handshake,
    // fAbortOnError. Cleared besides: fParity, fDsrSensitivity, fOutX, fInX, fErrorChar,
    // fNull. Only fOutxDsrFlow and bits 15 to 31 stay as read.
    EXPECT_EQ(FlagWord(dcb), (nBefore & ~0x1F62u) | 0x6095u) << "fill " << int(nFill);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.XonLim, 2048);
    EXPECT_EQ(dcb.XoffLim, 512);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(static_cast<unsigned char>(dcb.ErrorChar), nFill) << "kept";
    EXPECT_EQ(static_cast<unsigned char>(dcb.EofChar), nFill) << "kept";
    EXPECT_EQ(static_cast<unsigned char>(dcb.EvtChar), nFill) << "kept";
  }
}

TEST(Win32LineSettingsTest, SetsReadTimeoutsAndKeepsWriteTimeouts) {
  COMMTIMEOUTS timeouts{7, 7, 7, 1234, 5678};
  SetReadTimeouts(timeouts);
  EXPECT_EQ(timeouts.ReadIntervalTimeout, 20u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 9u);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 100u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 1234u);
  EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 5678u);
  EXPECT_EQ(kCommEventMask, 0x0041u);
}

}  // namespace
