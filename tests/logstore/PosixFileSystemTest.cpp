/*
 * Runs the file system made by CreateFileSystem on real files in a temporary folder: what
 * OpenAlways tells about an earlier file, how far a read gets, and who may hold a path open. The
 * unique_ptr handles close on destruction, so a scope's end or a reset() decides when the next
 * open can succeed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/FileSystem.h"
#include "tests/support/CTempDir.h"

namespace {

TEST(PosixFileSystem, TellsWhetherTheFileExisted) {
  CTempDir dir;
  std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  const std::string strPath = dir.File("a.CSV");
  // Starts as the opposite of what is expected, so an open that leaves it untouched fails.
  bool bExisted = true;
  {
    std::unique_ptr<CFile> pFile = pFileSystem->OpenAlways(strPath, bExisted);
    ASSERT_NE(pFile, nullptr);
    EXPECT_FALSE(bExisted);
    std::size_t nWritten = 0;
    ASSERT_TRUE(pFile->Write("0123456789", 10, nWritten));
    EXPECT_EQ(nWritten, 10u);
  }
  std::unique_ptr<CFile> pFile = pFileSystem->OpenAlways(strPath, bExisted);
  ASSERT_NE(pFile, nullptr);
  EXPECT_TRUE(bExisted);
  std::uint64_t nSize = 0;
  ASSERT_TRUE(pFile->GetSize(nSize));
  EXPECT_EQ(nSize, 10u);
  char acBuffer[8] = {};
  std::size_t nRead = 0;
  // From offset 6 of 10 bytes, 4 are left: the read of 8 succeeds and reports 4.
  ASSERT_TRUE(pFile->Seek(6));
  ASSERT_TRUE(pFile->Read(acBuffer, sizeof acBuffer, nRead));
  EXPECT_EQ(std::string(acBuffer, nRead), "6789");

  EXPECT_EQ(pFileSystem->OpenAlways(dir.File("none/a.CSV"), bExisted), nullptr);
}

TEST(PosixFileSystem, SecondWriterGetsNoFileWhileReadersStillRead) {
  CTempDir dir;
  std::unique_ptr<CFileSystem> pFileSystem = CreateFileSystem();
  const std::string strPath = dir.File("b.CSV");
  bool bExisted = false;
  std::unique_ptr<CFile> pFirst = pFileSystem->OpenAlways(strPath, bExisted);
  ASSERT_NE(pFirst, nullptr);
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFirst->Write("abc", 3, nWritten));

  EXPECT_EQ(pFileSystem->OpenAlways(strPath, bExisted), nullptr);
  // A separate file system object is refused too, so the exclusion is not kept per object.
  EXPECT_EQ(CreateFileSystem()->OpenAlways(strPath, bExisted), nullptr);
  std::ifstream reader(strPath, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "abc");

  pFirst.reset();
  EXPECT_NE(pFileSystem->OpenAlways(strPath, bExisted), nullptr);
}

}  // namespace
