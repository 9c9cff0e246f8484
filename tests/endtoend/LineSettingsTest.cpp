// The real tallyscribe --headless process on a port that no program has configured yet: a
// new tty maps CR to NL, takes XON/XOFF as flow control and echoes, and only the logger's own
// line settings keep the device's bytes intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/CPtyPair.h"
#include "tests/support/CChildProcess.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

constexpr std::size_t kFrameSize = 9;
constexpr std::size_t kRecordSize = 34;
constexpr std::size_t kFrames = 256;

// Every byte value in every frame position: frame i carries (i + 37 * p) mod 256 at
// position p, so each position runs through all 256 values and neighbours differ.
std::string MakeFrames() {
  std::string strBytes;
  for (std::size_t i = 0; i < kFrames; ++i) {
    for (std::size_t p = 0; p < kFrameSize; ++p) {
      strBytes += static_cast<char>((i + 37 * p) % 256);
    }
  }
  return strBytes;
}

// The record's tail as the line format builds it from a frame: bytes 3 and 4 raise ':'..'?'
// to 'A'..'F', the others are copied, the 9th is not stored.
std::string ExpectedTail(const std::string& strFrame) {
  const auto raise = [](char c) { return c >= ':' && c <= '?' ? static_cast<char>(c + 7) : c; };
  std::string strTail = ",";
  strTail += strFrame[0];
  strTail += ',';
  strTail += strFrame.substr(1, 2);
  strTail += ',';
  strTail += raise(strFrame[3]);
  strTail += raise(strFrame[4]);
  strTail += ',';
  strTail += strFrame[5];
  strTail += ',';
  strTail += strFrame.substr(6, 2);
  return strTail + "\r\n";
}

// All day files of the folder, in name order, as one byte string.
std::string ReadDayFiles(const std::string& strFolder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
    if (entry.path().extension() == ".CSV")  // not the seals beside them
      paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::string strAll;
  for (const std::string& strPath : paths) {
    std::ifstream in(strPath, std::ios::binary);
    strAll.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return strAll;
}

TEST(LineSettingsTest, EveryByteValueInEveryFramePositionReachesTheDayFileOnANewTty) {
  CTempDir home;
  CTempDir out;
  CPtyPair pty;
  std::string strWhy;
  ASSERT_TRUE(pty.Open(strWhy, CPtyPair::EPort::kAsNew)) << strWhy;
  termios tio{};
  ASSERT_EQ(0, tcgetattr(pty.MasterFd(), &tio));
  ASSERT_EQ(static_cast<tcflag_t>(IXON | ICRNL), tio.c_iflag & (IXON | ICRNL))
      << "the port must start as a new tty does";

  CChildProcess logger;
  ASSERT_TRUE(logger.Start(TALLYSCRIBE_EXE,
                           {"--headless", "--port", pty.SlavePath(), "--folder", out.Path()},
                           {{"XDG_DATA_HOME", home.Path() + "/data"}, {"HOME", home.Path()}}));
  // From the first status line on the port is open with the logger's settings.
  ASSERT_TRUE(logger.WaitForStderr("tallyscribe: logging to")) << logger.Stderr();
  ASSERT_NE(std::string::npos, logger.Stderr().find(pty.SlavePath())) << logger.Stderr();

  const std::string strFrames = MakeFrames();
  ASSERT_TRUE(pty.Write(strFrames));
  // Stdout cannot be counted in lines here: the frames hold NL and NUL bytes.
  const bool bAllStored =
      WaitFor([&] { return ReadDayFiles(out.Path()).size() >= kFrames * kRecordSize; });
  logger.Signal(SIGTERM);
  ASSERT_EQ(0, logger.WaitExit()) << logger.Stderr();

  const std::string strRecords = ReadDayFiles(out.Path());
  EXPECT_TRUE(bAllStored) << strRecords.size() / kRecordSize << " records";
  EXPECT_EQ(kFrames * kRecordSize, strRecords.size()) << logger.Stderr();
  for (std::size_t i = 0; i < kFrames && (i + 1) * kRecordSize <= strRecords.size(); ++i) {
    const std::string strFrame = strFrames.substr(i * kFrameSize, kFrameSize);
    const std::string strRecord = strRecords.substr(i * kRecordSize, kRecordSize);
    // The first mismatch says where the stream was first changed; the rest only follow it.
    ASSERT_EQ(ExpectedTail(strFrame), strRecord.substr(19)) << "frame " << i;
  }
}

}  // namespace
