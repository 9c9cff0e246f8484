/*
 * Lays a clock reading and a frame out as a CSV record with every field at a fixed position, bytes
 * 0 to 33. The checks and the text form rely on those same positions, so writer and readers must
 * change together. The day file's name is built here too.
 */
#include "logstore/LogLine.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kCommas[] = {10, 19, 21, 24, 27, 29};

// Zero-filled decimal digits of a fixed width, so the record keeps its layout whatever
// the clock reads (the width's low digits of an out-of-range value).
void PutDigits(char* pDest, int nValue, int nWidth) {
  // A negative value gives all zeros; 12345 in width 4 gives 2345.
  unsigned nRest = nValue < 0 ? 0u : static_cast<unsigned>(nValue);
  for (int i = nWidth - 1; i >= 0; --i) {
    pDest[i] = static_cast<char>('0' + nRest % 10);
    nRest /= 10;
  }
}

// 0x3A + 7 is 0x41, 'A', and 0x3F becomes 'F'; other bytes pass unchanged.
char RaiseHexDigit(unsigned char bByte) {
  // ':' .. '?' follow '9' in ASCII; the device means the hexadecimal letters.
  if (bByte >= 0x3A && bByte <= 0x3F)
    bByte = static_cast<unsigned char>(bByte + 7);
  return static_cast<char>(bByte);
}

}  // namespace

LogLine LogLine::FromFrame(const SerialFrame& frame, const CLocalTime& time) {
  LogLine line;
  char* p = line.acRecord.data();
  PutDigits(p + 0, time.nYear, 4);
  p[4] = '/';
  PutDigits(p + 5, time.nMonth, 2);
  p[7] = '/';
  PutDigits(p + 8, time.nDay, 2);
  PutDigits(p + 11, time.nHour, 2);
  p[13] = ':';
  PutDigits(p + 14, time.nMinute, 2);
  p[16] = ':';
  PutDigits(p + 17, time.nSecond, 2);
  for (std::size_t nComma : kCommas)
    p[nComma] = ',';

  // Bytes go in unchecked, so a zero byte may stand in the record: Text ends there, while the
  // record keeps its width.
  const auto& ab = frame.abBytes;
  p[20] = static_cast<char>(ab[0]);
  p[22] = static_cast<char>(ab[1]);
  p[23] = static_cast<char>(ab[2]);
  p[25] = RaiseHexDigit(ab[3]);
  p[26] = RaiseHexDigit(ab[4]);
  p[28] = static_cast<char>(ab[5]);
  p[30] = static_cast<char>(ab[6]);
  p[31] = static_cast<char>(ab[7]);
  p[32] = '\r';
  p[33] = '\n';
  return line;
}

bool LogLine::HasLineEnd() const {
  return acRecord[32] == '\r' && acRecord[33] == '\n';
}

// Compares separators and line end only, since the field bytes may hold anything.
bool LogLine::HasRecordLayout() const {
  const auto& ac = acRecord;
  if (!HasLineEnd() || ac[4] != '/' || ac[7] != '/' || ac[13] != ':' || ac[16] != ':')
    return false;
  for (std::size_t nComma : kCommas) {
    if (ac[nComma] != ',')
      return false;
  }
  return true;
}

std::string LogLine::Text() const {
  const char* p = acRecord.data();
  const void* pNul = std::memchr(p, '\0', kLineTextSize);
  const std::size_t nLength =
      pNul ? static_cast<std::size_t>(static_cast<const char*>(pNul) - p) : kLineTextSize;
  return std::string(p, nLength);
}

std::string MakeDayFileName(const CLocalTime& date, bool bCompatOldVer) {
  char szName[64];
  // 5 March 2024 gives CC20240305.CSV or 20240305.CSV. Widths here are minimums, yet three 32-bit
  // values of 11 characters still fit.
  const int nLength = std::snprintf(szName, sizeof szName,
                                    bCompatOldVer ? "CC%04d%02d%02d.CSV" : "%04d%02d%02d.CSV",
                                    date.nYear, date.nMonth, date.nDay);
  if (nLength < 0)
    return std::string();
  return std::string(szName);
}
