/*
 * Checks that OpenReadFile, ReplaceWholeFile and ReadKeyFile refuse what is not a regular file,
 * above all a FIFO, on which a blocking open would wait. The calls run through
 * ReturnsWithoutAPeer, which turns a hang into a failed assertion. The first test compares outcome
 * and reason for one kind of directory entry after another, then reads from the regular file. The
 * second puts FIFOs at the temporary file's and the key's path and expects the target's old
 * contents to survive.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "platform/WholeFile.h"
#include "tests/support/CTempDir.h"
#include "tests/support/FileText.h"

namespace {

// Runs call on a thread of its own; when it has not returned by the deadline, the FIFO at
// strFifo gets a peer for a moment so that a blocked open comes back, and the case fails.
template <typename Call>
bool ReturnsWithoutAPeer(const std::string& strFifo, Call call) {
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
    return true;
  // O_RDWR takes both ends of the FIFO on Linux, so this open does not wait itself and releases a
  // blocked reader as well as a blocked writer.
  const int nPeer = ::open(strFifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (nPeer >= 0)
    ::close(nPeer);
  // The callers' lambdas write to their locals by reference, so the thread must be done before
  // this returns.
  result.wait();
  return false;
}

// A socket bound at strPath, as a program that listens there leaves it.
class CBoundSocket {
 public:
  explicit CBoundSocket(const std::string& strPath) : m_nFd(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the limit of one byte less than the array keep the path terminated.
    std::strncpy(address.sun_path, strPath.c_str(), sizeof address.sun_path - 1);
    m_bBound = m_nFd >= 0 &&
               ::bind(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  // Closing the descriptor leaves the socket's entry in the folder.
  ~CBoundSocket() {
    if (m_nFd >= 0)
      ::close(m_nFd);
  }
  bool IsBound() const { return m_bBound; }

 private:
  int m_nFd;
  bool m_bBound = false;
};

TEST(RegularFileTest, OpensOnlyARegularFileAndSaysWhatElseIsThere) {
  const CTempDir dir;
  const std::string strFile = dir.File("day.CSV");
  WriteFileText(strFile, "0123456789");
  const std::string strFifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(strFifo.c_str(), 0644), 0);
  const std::string strFolder = dir.File("folder");
  std::filesystem::create_directory(strFolder);
  const std::string strSocket = dir.File("socket");
  const CBoundSocket socket(strSocket);
  ASSERT_TRUE(socket.IsBound());
  // ENOENT counts as missing, while ENOTDIR, from a path that goes on below a regular file, is a
  // failure with the system's text.
  const struct {
    const char* pszName;
    std::string strPath;
    EFileFound eFound;
    std::string strReason;
  } cases[] = {
      {"regular file", strFile, EFileFound::kRegularFile, ""},
      {"missing", dir.File("missing"), EFileFound::kMissing, "No such file or directory"},
      {"FIFO without a writer", strFifo, EFileFound::kNotRegular,
       "it is a FIFO, not a regular file"},
      {"folder", strFolder, EFileFound::kNotRegular, "it is a folder"},
      {"device", "/dev/null", EFileFound::kNotRegular, "it is a device, not a regular file"},
      {"socket", strSocket, EFileFound::kNotRegular, "it is a socket, not a regular file"},
      {"in a file, not a folder", strFile + "/x", EFileFound::kFailed, "Not a directory"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so no result carries over from the one before.
    CFileOpen found;
    std::unique_ptr<CReadFile> pFile;
    ASSERT_TRUE(ReturnsWithoutAPeer(strFifo, [&] { pFile = OpenReadFile(c.strPath, found); }))
        << c.pszName << ": the open waited";
    EXPECT_EQ(found.eFound, c.eFound) << c.pszName;
    EXPECT_EQ(found.strReason, c.strReason) << c.pszName;
    EXPECT_EQ(pFile != nullptr, found.IsOpen()) << c.pszName;
  }
  CFileOpen found;
  const std::unique_ptr<CReadFile> pFile = OpenReadFile(strFile, found);
  ASSERT_NE(pFile, nullptr);
  std::uint64_t nSize = 0;
  ASSERT_TRUE(pFile->GetSize(nSize));
  EXPECT_EQ(nSize, 10u);
  char acBytes[8] = {};
  std::size_t nRead = 0;
  // Asks for 8 bytes at offset 6 of 10: only 4 are left, and the short read still counts as
  // success.
  ASSERT_TRUE(pFile->ReadAt(6, acBytes, sizeof acBytes, nRead));
  EXPECT_EQ(std::string(acBytes, nRead), "6789");
}

// The whole-file writers and the key reader, with a FIFO where they open: with no peer (the
// open would wait for one) and with a peer holding it (the open would succeed). It is refused,
// named, and left in place; the file it stands beside is untouched.
TEST(RegularFileTest, WholeFilesRefuseAFifoWithOrWithoutAPeer) {
  for (const bool bPeer : {false, true}) {
    SCOPED_TRACE(bPeer ? "a peer holds the FIFO" : "no peer");
    const CTempDir dir;
    const std::string strTarget = dir.File("m.prom");
    WriteFileText(strTarget, "old\n");
    const std::string strTemp = strTarget + ".tmp";
    ASSERT_EQ(::mkfifo(strTemp.c_str(), 0644), 0);
    const std::string strKey = dir.File("seal.key");
    ASSERT_EQ(::mkfifo(strKey.c_str(), 0600), 0);
    // Held open at both ends, the FIFO would let an open for reading or writing succeed at once,
    // so only a check of the file type can refuse it.
    const int nPeerTemp = bPeer ? ::open(strTemp.c_str(), O_RDWR | O_CLOEXEC) : -1;
    const int nPeerKey = bPeer ? ::open(strKey.c_str(), O_RDWR | O_CLOEXEC) : -1;

    // Both modes meet the same FIFO, so the second also needs the first to have left it there.
    for (const EReplace eReplace : {EReplace::kInPlace, EReplace::kDurable}) {
      std::string strWhy;
      // Starts as true, so the false expected below has to come from the call.
      bool bDone = true;
      ASSERT_TRUE(ReturnsWithoutAPeer(strTemp, [&] {
        bDone = ReplaceWholeFile(strTarget, "new\n", eReplace, strWhy);
      })) << "the replace waited";
      EXPECT_FALSE(bDone);
      EXPECT_EQ(strWhy, "cannot write " + strTemp + ": it is a FIFO, not a regular file");
    }
    std::string strContent;
    std::string strWhy;
    // Also preset to the wrong answer: a FIFO in the key's place must not be reported as a missing
    // key.
    bool bMissing = true;
    bool bRead = true;
    ASSERT_TRUE(ReturnsWithoutAPeer(strKey, [&] {
      bRead = ReadKeyFile(strKey, 4096, strContent, bMissing, strWhy);
    })) << "the key read waited";
    EXPECT_FALSE(bRead);
    EXPECT_FALSE(bMissing);
    EXPECT_EQ(strWhy, "cannot read " + strKey + ": it is a FIFO, not a regular file");

    // The peers stay open until both calls are over.
    if (nPeerTemp >= 0)
      ::close(nPeerTemp);
    if (nPeerKey >= 0)
      ::close(nPeerKey);
    EXPECT_EQ(ReadFileText(strTarget), "old\n");
    struct stat info {};
    // lstat looks at the entry itself and would not follow a link put in its place.
    EXPECT_TRUE(::lstat(strTemp.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
  }
}

}  // namespace
