/*
 * Checks the byte layout of a log record built from a serial frame and a time stamp, and the names
 * given to day files. The record tests turn a byte string into a frame, format it with a fixed
 * stamp, and compare both the raw record and its in-memory text. The name tests ask a new store
 * for each case's name and inspect the whole buffer, including bytes just past the size passed in.
 */
#include "logstore/LogLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logstore/CDailyLogStore.h"
#include "tests/support/CFakeClock.h"

namespace {

const CLocalTime kStamp{2024, 7, 9, 6, 5, 4};
// Exactly 20 bytes long, which is why the frame's fields start at record byte 20.
const std::string kStampText = "2024/07/09,06:05:04,";

SerialFrame Frame(const std::string& strBytes) {
  SerialFrame frame;
  for (std::size_t i = 0; i < kFrameSize && i < strBytes.size(); ++i) {
    frame.abBytes[i] = static_cast<unsigned char>(strBytes[i]);
  }
  return frame;
}

// Uses the array's full size, so a NUL inside the record stays in the comparison, while Text() is
// expected to end at the first NUL.
std::string Record(const LogLine& line) {
  return std::string(line.acRecord.data(), line.acRecord.size());
}

struct LineCase {
  const char* pszName;
  std::string strFrame;   // 9 bytes
  std::string strFields;  // expected record bytes 20..31
  std::string strText;    // expected in-memory form
};

TEST(LogLine, FormatsFramesByTheTable) {
  using namespace std::string_literals;
  // The s suffix keeps NULs inside the strings. Literals are split after \0 because following
  // digits would join the octal escape: "\0123" starts with \012, a line feed.
  const std::vector<LineCase> cases = {
      {"example", "123:F456x", "1,23,AF,4,56", kStampText + "1,23,AF,4,56"},
      {"colon in bytes 0,1,2,5,6,7 stays", ":::00:::\x01",
       ":,::,00,:,::", kStampText + ":,::,00,:,::"},
      {"digits and hex letters pass", "0129Af789", "0,12,9A,f,78", kStampText + "0,12,9A,f,78"},
      {"NUL in byte 0",
       "\0"s
       "1234567\xFF",
       "\0"s
       ",12,34,5,67",
       kStampText},
      {"NUL in byte 6",
       "123456\0"
       "8x"s,
       "1,23,45,6,\0"s
       "8",
       kStampText + "1,23,45,6,"},
      {"bytes from 0x80", "\x80\xBA\xFF\xBA\xFF\x90\xC0\xFE\x00"s,
       "\x80,\xBA\xFF,\xBA\xFF,\x90,\xC0\xFE", kStampText + "\x80,\xBA\xFF,\xBA\xFF,\x90,\xC0\xFE"},
      {"CR, LF and comma", "\r\n,\r\n,\r\n,", "\r,\n,,\r\n,,,\r\n",
       kStampText + "\r,\n,,\r\n,,,\r\n"},
  };
  for (const LineCase& c : cases) {
    const LogLine line = LogLine::FromFrame(Frame(c.strFrame), kStamp);
    EXPECT_EQ(Record(line), kStampText + c.strFields + "\r\n") << c.pszName;
    EXPECT_EQ(line.Text(), c.strText) << c.pszName;
    EXPECT_TRUE(line.HasLineEnd()) << c.pszName;
  }
}

TEST(LogLine, RaisesOnlyBytesThreeAndFourFromColonToQuestionMark) {
  for (int nByte = 0; nByte < 256; ++nByte) {
    const unsigned char b = static_cast<unsigned char>(nByte);
    // Adding 7 maps ':' (0x3A) to 'A' (0x41) and '?' (0x3F) to 'F' (0x46), so values 10 to 15 read
    // as hex digits.
    const unsigned char bRaised = (b >= 0x3A && b <= 0x3F) ? static_cast<unsigned char>(b + 7) : b;
    SerialFrame frame;
    frame.abBytes.fill(b);
    const LogLine line = LogLine::FromFrame(frame, kStamp);
    // These positions hold frame bytes 0, 1, 2, 5, 6 and 7; 21, 24, 27 and 29 between the fields
    // are commas.
    for (std::size_t nPos : {20, 22, 23, 28, 30, 31}) {
      EXPECT_EQ(static_cast<unsigned char>(line.acRecord[nPos]), b) << "byte " << nByte;
    }
    EXPECT_EQ(static_cast<unsigned char>(line.acRecord[25]), bRaised) << "byte " << nByte;
    EXPECT_EQ(static_cast<unsigned char>(line.acRecord[26]), bRaised) << "byte " << nByte;
  }
}

TEST(LogLine, IgnoresTheNinthByteAndZeroFillsTheStamp) {
  const CLocalTime early{2025, 1, 2, 3, 4, 5};
  const LogLine a = LogLine::FromFrame(Frame("12345678A"), early);
  const LogLine b = LogLine::FromFrame(Frame("12345678\xFF"), early);
  EXPECT_EQ(Record(a), Record(b));
  EXPECT_EQ(a.Text(), "2025/01/02,03:04:05,1,23,45,6,78");
}

TEST(LogLine, ReloadedPieceIsALineOnlyWithCrLf) {
  LogLine line = LogLine::FromFrame(Frame("123456789"), kStamp);
  line.acRecord[33] = 'x';
  EXPECT_FALSE(line.HasLineEnd());
  // Byte 33 is put back first, so the second check fails on byte 32 alone, where CR belongs.
  line.acRecord[33] = '\n';
  line.acRecord[32] = '\n';
  EXPECT_FALSE(line.HasLineEnd());
}

struct NameCase {
  const char* pszName;
  bool bCompat;
  unsigned nSize;
  const char* pszExpected;  // null: refused
};

TEST(DayFileName, FollowsNamingFlagAndBufferSize) {
  // The size must cover the terminating NUL: "20240709.CSV" has 12 characters, so 13 is enough and
  // 12 is refused.
  const std::vector<NameCase> cases = {
      {"plain, 260", false, 260, "20240709.CSV"},
      {"plain, 13", false, 13, "20240709.CSV"},
      {"plain, 12", false, 12, nullptr},
      {"plain, 1", false, 1, nullptr},
      {"plain, 0", false, 0, nullptr},
      {"CC, 260", true, 260, "CC20240709.CSV"},
      {"CC, 15", true, 15, "CC20240709.CSV"},
      {"CC, 14", true, 14, nullptr},
  };
  std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  CFakeClock clock(kStamp);
  for (const NameCase& c : cases) {
    CDailyLogStore store(*pFileSystem, clock);
    store.SetCompatOldVer(c.bCompat ? 1 : 0);
    std::vector<char> buffer(c.nSize + 4, 'x');  // the bytes past nSize must stay
    const bool bMade = store.MakeFileName(c.nSize, buffer.data());
    EXPECT_EQ(bMade, c.pszExpected != nullptr) << c.pszName;
    if (c.pszExpected != nullptr) {
      EXPECT_STREQ(buffer.data(), c.pszExpected) << c.pszName;
    }
    // A refused name counts as length 0, so all nSize bytes must then be zero; otherwise the zeros
    // start right after the name.
    const std::size_t nUsed = c.pszExpected ? std::string(c.pszExpected).size() : 0;
    for (std::size_t i = nUsed; i < c.nSize; ++i) {
      EXPECT_EQ(buffer[i], '\0') << c.pszName << " at " << i;
    }
    EXPECT_EQ(std::string(buffer.end() - 4, buffer.end()), "xxxx") << c.pszName;
  }
}

}  // namespace
