#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "tests/support/CTempDir.h"

namespace {

class Win32FileSystemTest : public ::testing::Test {
 protected:
  std::unique_ptr<CFileSystem> m_pFileSystem = CreateFileSystem();
  CTempDir m_dir;
  std::string m_strPath = m_dir.File("20240709.CSV");
};

TEST_F(Win32FileSystemTest, TellsWhetherTheFileExisted) {
  bool bExisted = true;
  {
    auto pFile = m_pFileSystem->OpenAlways(m_strPath, bExisted);
    ASSERT_NE(nullptr, pFile);
    EXPECT_FALSE(bExisted) << "created";
    std::size_t nWritten = 0;
    ASSERT_TRUE(pFile->Write("0123456789", 10, nWritten));
    EXPECT_EQ(nWritten, 10u);
  }
  auto pFile = m_pFileSystem->OpenAlways(m_strPath, bExisted);
  ASSERT_NE(nullptr, pFile);
  EXPECT_TRUE(bExisted) << "opened";
  char abRead[16] = {};
  std::size_t nRead = 0;
  ASSERT_TRUE(pFile->Read(abRead, sizeof abRead, nRead)) << "from position 0";
  EXPECT_EQ(std::string(abRead, nRead), "0123456789");

  EXPECT_EQ(nullptr, m_pFileSystem->OpenAlways(m_dir.File("missing\\x.CSV"), bExisted))
      << "the folder is never created";
}

// While the store has the file open, others may read it but not write it.
TEST_F(Win32FileSystemTest, OthersMayOnlyReadWhileOpen) {
  bool bExisted = false;
  auto pFile = m_pFileSystem->OpenAlways(m_strPath, bExisted);
  ASSERT_NE(nullptr, pFile);
  EXPECT_EQ(nullptr, m_pFileSystem->OpenAlways(m_strPath, bExisted)) << "a second writer";

  HANDLE hReader =
      ::CreateFileA(m_strPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(hReader, INVALID_HANDLE_VALUE) << "a reader";
  if (hReader != INVALID_HANDLE_VALUE)
    ::CloseHandle(hReader);
}

TEST_F(Win32FileSystemTest, SizeAndPositionHave64Bits) {
  bool bExisted = false;
  auto pFile = m_pFileSystem->OpenAlways(m_strPath, bExisted);
  ASSERT_NE(nullptr, pFile);
  const std::uint64_t nFar = (std::uint64_t{1} << 32) + 34;  // past 4 GiB; the file is sparse
  ASSERT_TRUE(pFile->Seek(nFar));
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFile->Write("x", 1, nWritten));
  std::uint64_t nSize = 0;
  ASSERT_TRUE(pFile->GetSize(nSize));
  EXPECT_EQ(nSize, nFar + 1);

  ASSERT_TRUE(pFile->Seek(nFar));
  char c = 0;
  std::size_t nRead = 0;
  ASSERT_TRUE(pFile->Read(&c, 1, nRead));
  EXPECT_EQ(nRead, 1u);
  EXPECT_EQ(c, 'x');
}

}  // namespace
