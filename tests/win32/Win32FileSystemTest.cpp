#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "tests/support/CTempDir.h"

namespace {

std::string ReadAll(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class Win32FileSystemTest : public ::testing::Test {
 protected:
  std::unique_ptr<CFile> Open(const std::string& strPath) {
    return m_pFileSystem->OpenAlways(strPath, m_bExisted, m_failure);
  }

  std::unique_ptr<CFileSystem> m_pFileSystem = CreateFileSystem();
  CTempDir m_dir;
  std::string m_strPath = m_dir.File("20240709.CSV");
  bool m_bExisted = false;
  CIoResult m_failure;
};

TEST_F(Win32FileSystemTest, TellsWhetherTheFileExisted) {
  {
    auto pFile = Open(m_strPath);
    ASSERT_NE(nullptr, pFile) << m_failure.Why();
    EXPECT_FALSE(m_bExisted) << "created";
    std::size_t nWritten = 0;
    ASSERT_TRUE(pFile->Write("0123456789", 10, nWritten));
    EXPECT_EQ(nWritten, 10u);
  }
  auto pFile = Open(m_strPath);
  ASSERT_NE(nullptr, pFile) << m_failure.Why();
  EXPECT_TRUE(m_bExisted) << "opened";
  char abRead[16] = {};
  std::size_t nRead = 0;
  ASSERT_TRUE(pFile->Read(abRead, sizeof abRead, nRead)) << "from position 0";
  EXPECT_EQ(std::string(abRead, nRead), "0123456789");
}

TEST_F(Win32FileSystemTest, ReasonsNameTheFolderOrTheFile) {
  const std::string strMissing = m_dir.File("missing\\x.CSV");
  EXPECT_EQ(nullptr, Open(strMissing)) << "the folder is never created";
  EXPECT_EQ(m_failure.Why(),
            "cannot store in " + m_dir.File("missing\\") + ": the folder does not exist");
  EXPECT_NE(m_failure.Kind(), CIoResult::EKind::kInUse);

  // FILEPATH naming a file: Windows says "path not found" of it too, but it is there.
  const std::string strPlain = m_dir.File("plain.txt");
  std::ofstream(strPlain) << "x";
  EXPECT_EQ(nullptr, Open(strPlain + "\\x.CSV"));
  EXPECT_EQ(m_failure.Why(), "cannot store in " + strPlain + "\\: it is a file, not a folder");

  ASSERT_TRUE(::CreateDirectoryA(m_strPath.c_str(), nullptr));
  EXPECT_EQ(nullptr, Open(m_strPath)) << "a folder in the file's place";
  EXPECT_EQ(m_failure.Why(), "cannot open " + m_strPath + ": it is a folder");
  EXPECT_NE(m_failure.Kind(), CIoResult::EKind::kInUse);
}

// A link in the day file's place is refused, and what it points to stays as it was.
TEST_F(Win32FileSystemTest, RefusesALinkInTheFilesPlace) {
  const std::string strTarget = m_dir.File("target.CSV");
  std::ofstream(strTarget, std::ios::binary) << "keep";
  if (!::CreateSymbolicLinkA(m_strPath.c_str(), strTarget.c_str(), 0))
    GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
  // Wine makes a host link that it does not show as a reparse point, so nothing tells it apart.
  const DWORD nAttributes = ::GetFileAttributesA(m_strPath.c_str());
  if (nAttributes == INVALID_FILE_ATTRIBUTES || (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "this system does not show the link as a reparse point";
  EXPECT_EQ(nullptr, Open(m_strPath));
  EXPECT_EQ(m_failure.Why(), "cannot open " + m_strPath + ": it is a link, not a regular file");
  EXPECT_EQ(ReadAll(strTarget), "keep");
}

// While the store has the file open, others may read it but not write it.
TEST_F(Win32FileSystemTest, OthersMayOnlyReadWhileOpen) {
  auto pFile = Open(m_strPath);
  ASSERT_NE(nullptr, pFile);
  EXPECT_EQ(nullptr, Open(m_strPath)) << "a second writer";
  EXPECT_EQ(m_failure.Kind(), CIoResult::EKind::kInUse);
  EXPECT_EQ(m_failure.Why(), "cannot open " + m_strPath + ": it is in use by another program");

  HANDLE hReader =
      ::CreateFileA(m_strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(hReader, INVALID_HANDLE_VALUE) << "a reader";
  if (hReader != INVALID_HANDLE_VALUE)
    ::CloseHandle(hReader);
}

TEST_F(Win32FileSystemTest, WritesGoToTheEndWhereverTheReadStopped) {
  std::ofstream(m_strPath, std::ios::binary) << "old;";
  auto pFile = Open(m_strPath);
  ASSERT_NE(nullptr, pFile);
  char c = 0;
  std::size_t nRead = 0;
  ASSERT_TRUE(pFile->Read(&c, 1, nRead));
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFile->Write("ours;", 5, nWritten));
  ASSERT_TRUE(pFile->Seek(0));
  ASSERT_TRUE(pFile->Write("again;", 6, nWritten));
  pFile.reset();
  EXPECT_EQ(ReadAll(m_strPath), "old;ours;again;");
}

TEST_F(Win32FileSystemTest, SizeAndPositionHave64Bits) {
  const std::uint64_t nFar = (std::uint64_t{1} << 32) + 34;  // past 4 GiB; the file is sparse
  HANDLE hMaker = ::CreateFileA(m_strPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(hMaker, INVALID_HANDLE_VALUE);
  LARGE_INTEGER offset{};
  offset.QuadPart = static_cast<LONGLONG>(nFar);
  DWORD nPut = 0;
  const bool bMade = ::SetFilePointerEx(hMaker, offset, nullptr, FILE_BEGIN) &&
                     ::WriteFile(hMaker, "x", 1, &nPut, nullptr) && nPut == 1;
  ::CloseHandle(hMaker);
  ASSERT_TRUE(bMade);

  auto pFile = Open(m_strPath);
  ASSERT_NE(nullptr, pFile) << m_failure.Why();
  std::uint64_t nSize = 0;
  ASSERT_TRUE(pFile->GetSize(nSize));
  EXPECT_EQ(nSize, nFar + 1);
  ASSERT_TRUE(pFile->Seek(nFar));
  char c = 0;
  std::size_t nRead = 0;
  ASSERT_TRUE(pFile->Read(&c, 1, nRead));
  EXPECT_EQ(nRead, 1u);
  EXPECT_EQ(c, 'x');
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFile->Write("y", 1, nWritten));
  ASSERT_TRUE(pFile->GetSize(nSize));
  EXPECT_EQ(nSize, nFar + 2);
}

// What a closed day file keeps for its flush: the file by name, flushed only while it is still
// the same file; the next line's open is never kept out by it.
TEST_F(Win32FileSystemTest, KeptForItsSyncTheFileIsFlushedOnlyWhileItIsTheSameFile) {
  const auto write = [&](const std::string& strPath) {
    auto pFile = Open(strPath);
    EXPECT_NE(nullptr, pFile) << m_failure.Why();
    std::size_t nWritten = 0;
    EXPECT_TRUE(pFile && pFile->Write("0123456789", 10, nWritten));
    CIoResult closed;
    return pFile ? pFile->CloseForSync(closed) : nullptr;
  };
  auto pSync = write(m_strPath);
  ASSERT_NE(nullptr, pSync);
  auto pNext = write(m_strPath);  // the next line's open is not kept out
  ASSERT_NE(nullptr, pNext);
  EXPECT_TRUE(pSync->IsSameFile(*pNext));
  const CIoResult synced = pSync->Sync();
  EXPECT_TRUE(synced) << synced.Why();

  // Moved away and replaced by another file before its flush: the flush cannot vouch for it.
  ASSERT_TRUE(::MoveFileA(m_strPath.c_str(), (m_strPath + ".1").c_str()));
  auto pOther = write(m_strPath);
  ASSERT_NE(nullptr, pOther);
  EXPECT_FALSE(pSync->IsSameFile(*pOther));
  const CIoResult replaced = pSync->Sync();
  EXPECT_FALSE(replaced);
  EXPECT_EQ(replaced.Why(),
            "cannot store in " + m_strPath +
                ": sync failed: the file was moved or replaced before it could be synced");

  // Deleted before its flush: nothing is there to vouch for.
  ASSERT_TRUE(::DeleteFileA(m_strPath.c_str()));
  const CIoResult deleted = pOther->Sync();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(deleted.Why().rfind("cannot store in " + m_strPath + ": sync failed: ", 0), 0u)
      << deleted.Why();
}

}  // namespace
