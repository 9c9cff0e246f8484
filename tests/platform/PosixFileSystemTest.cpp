/*
 * Checks the file system that CreateFileSystem returns against real files in a temporary folder.
 * Tests open a path through the fixture, which clears the failure reason and records whether the
 * file was there, then drive the returned file and read the path back with a separate stream to
 * see what reached it. Refusals are compared by their full text, so rewording a reason breaks
 * these tests. The file object holds the lock, so a test has to drop it, or close it for a sync,
 * before the same path opens again. Cases that depend on permission bits or on mounting a disk are
 * left out where the account running them makes them meaningless.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/FileSystem.h"
#include "tests/support/CTempDir.h"

namespace {

// Reads through a stream of its own, so it shows what the file holds and leaves the position of an
// open CFile alone. A path that cannot be opened gives an empty string.
std::string ReadAll(const std::string& strPath) {
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the bytes are in the file before the caller's next line.
void WriteAll(const std::string& strPath, const std::string& strBytes) {
  std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strBytes;
}

// Appends as another program would, with a descriptor of its own that takes no lock.
void AppendForeign(const std::string& strPath, const std::string& strBytes) {
  // Without O_CREAT the file has to exist already. O_APPEND puts the bytes at whatever the end is
  // at the moment of the write.
  const int hFile = ::open(strPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(hFile, 0) << std::strerror(errno);
  EXPECT_EQ(::write(hFile, strBytes.data(), strBytes.size()),
            static_cast<ssize_t>(strBytes.size()));
  ::close(hFile);
}

class PosixFileSystemTest : public ::testing::Test {
 protected:
  // Clears the last failure first, so that a reason checked afterwards comes from this call. The
  // caller owns the returned file, and dropping it closes the file and frees its lock.
  std::unique_ptr<CFile> Open(const std::string& strPath) {
    m_failure = CIoResult();
    return m_pFileSystem->OpenAlways(strPath, m_bExisted, m_failure);
  }

  // Declared first and therefore destroyed last, after the file system object that worked in it.
  CTempDir m_dir;
  std::unique_ptr<CFileSystem> m_pFileSystem = CreateFileSystem();
  bool m_bExisted = false;
  CIoResult m_failure;
};

TEST_F(PosixFileSystemTest, TellsWhetherTheFileExisted) {
  const std::string strPath = m_dir.File("a.CSV");
  {
    // The inner scope closes this file before the second open below, which would otherwise be
    // refused as in use.
    std::unique_ptr<CFile> pFile = Open(strPath);
    ASSERT_NE(pFile, nullptr) << m_failure.Why();
    EXPECT_FALSE(m_bExisted);
    std::size_t nWritten = 0;
    ASSERT_TRUE(pFile->Write("0123456789", 10, nWritten));
    EXPECT_EQ(nWritten, 10u);
  }
  std::unique_ptr<CFile> pFile = Open(strPath);
  ASSERT_NE(pFile, nullptr) << m_failure.Why();
  EXPECT_TRUE(m_bExisted);
  std::uint64_t nSize = 0;
  ASSERT_TRUE(pFile->GetSize(nSize));
  EXPECT_EQ(nSize, 10u);
  char acBuffer[8] = {};
  std::size_t nRead = 0;
  // Offset 6 of 10 bytes leaves 4 for a buffer of 8. The short read still succeeds and reports
  // nRead as 4.
  ASSERT_TRUE(pFile->Seek(6));
  ASSERT_TRUE(pFile->Read(acBuffer, sizeof acBuffer, nRead));
  EXPECT_EQ(std::string(acBuffer, nRead), "6789");
}

TEST_F(PosixFileSystemTest, SecondWriterGetsNoFileWhileReadersStillRead) {
  const std::string strPath = m_dir.File("b.CSV");
  std::unique_ptr<CFile> pFirst = Open(strPath);
  ASSERT_NE(pFirst, nullptr);
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFirst->Write("abc", 3, nWritten));

  // Both opens come from one process. A POSIX record lock belongs to the process and would let the
  // second one in, so the lock has to belong to the open itself.
  EXPECT_EQ(Open(strPath), nullptr);
  EXPECT_EQ(m_failure.Kind(), CIoResult::EKind::kInUse);
  EXPECT_EQ(m_failure.Why(), "cannot open " + strPath + ": it is in use by another program");
  // A separate file system object is refused too, so the refusal cannot rest on a list kept inside
  // m_pFileSystem.
  EXPECT_EQ(CreateFileSystem()->OpenAlways(strPath, m_bExisted, m_failure), nullptr);
  EXPECT_EQ(ReadAll(strPath), "abc");

  pFirst.reset();
  EXPECT_NE(Open(strPath), nullptr);
}

// Whatever stands in the day file's place, only a regular file is written, and what it
// stands for stays as it was. A pipe or a device must not block the open either.
TEST_F(PosixFileSystemTest, RefusesAnythingButARegularFile) {
  const std::string strTarget = m_dir.File("target.CSV");
  WriteAll(strTarget, "keep");
  // make puts the obstacle at the path it is given, and pszReason is the tail of the expected
  // message after the path.
  struct Case {
    const char* pszName;
    std::function<void(const std::string&)> make;
    const char* pszReason;
  };
  // The three links differ in what following them would do: write into a file that exists, create
  // one that does not, or lose the bytes in a device that accepts them. A write-only open of a
  // FIFO normally waits for a reader, so a blocking open would hang the test instead of failing
  // it.
  const Case cases[] = {
      {"link to a regular file",
       [&](const std::string& s) { std::filesystem::create_symlink(strTarget, s); },
       "it is a symbolic link, not a regular file"},
      {"link to a file not there yet",
       [&](const std::string& s) { std::filesystem::create_symlink(m_dir.File("new.CSV"), s); },
       "it is a symbolic link, not a regular file"},
      {"link to the null device",
       [](const std::string& s) { std::filesystem::create_symlink("/dev/null", s); },
       "it is a symbolic link, not a regular file"},
      {"FIFO", [](const std::string& s) { ASSERT_EQ(::mkfifo(s.c_str(), 0644), 0); },
       "it is a FIFO, not a regular file"},
      {"folder", [](const std::string& s) { std::filesystem::create_directory(s); },
       "it is a folder"},
  };
  for (const Case& c : cases) {
    // The case name becomes the file name, so each obstacle has a path of its own.
    const std::string strPath = m_dir.File(std::string(c.pszName) + ".CSV");
    c.make(strPath);
    EXPECT_EQ(Open(strPath), nullptr) << c.pszName;
    // kInUse is what a file locked by another writer gives, and none of these obstacles may be
    // mistaken for that.
    EXPECT_NE(m_failure.Kind(), CIoResult::EKind::kInUse) << c.pszName;
    EXPECT_EQ(m_failure.Why(), "cannot open " + strPath + ": " + c.pszReason) << c.pszName;
  }
  // The messages alone would not show damage done before the refusal, so the link targets are
  // checked too: the old one is unchanged and the missing one was not created.
  EXPECT_EQ(ReadAll(strTarget), "keep");
  EXPECT_FALSE(std::filesystem::exists(m_dir.File("new.CSV")));
}

// Only a link in the file's own place is refused. One in the folder part is followed, so
// link/a.CSV ends up as real/a.CSV.
TEST_F(PosixFileSystemTest, AFolderReachedThroughALinkServes) {
  std::filesystem::create_directory(m_dir.File("real"));
  std::filesystem::create_directory_symlink(m_dir.File("real"), m_dir.File("link"));
  ASSERT_NE(Open(m_dir.File("link/a.CSV")), nullptr) << m_failure.Why();
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("real/a.CSV")));
}

// Root writes where the permission bits say no; such a case is left out for root.
bool PermissionsBite(const std::string& strFolder) {
  const std::string strProbe = strFolder + "/probe";
  // Trying a real create answers for the rights the process has in effect, which the user id alone
  // may not tell. O_EXCL makes sure the probe is a new file, so the unlink cannot remove one that
  // was there before.
  const int hProbe = ::open(strProbe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (hProbe < 0)
    return true;
  ::close(hProbe);
  ::unlink(strProbe.c_str());
  return false;
}

TEST_F(PosixFileSystemTest, ReasonsNameTheFolderOrTheFile) {
  WriteAll(m_dir.File("plain"), "x");
  std::filesystem::create_directory(m_dir.File("locked"));
  ::chmod(m_dir.File("locked").c_str(), 0555);
  // This folder stays writable, so the file's own mode is the only obstacle and the reason has to
  // name the file, not the folder.
  std::filesystem::create_directory(m_dir.File("open"));
  WriteAll(m_dir.File("open/readonly.CSV"), "x");
  ::chmod(m_dir.File("open/readonly.CSV").c_str(), 0444);
  // Has to come after the chmod to 0555, or the probe would succeed for an ordinary user as well.
  const bool bBites = PermissionsBite(m_dir.File("locked"));
  struct Case {
    const char* pszName;
    std::string strPath;
    std::string strWhy;
    bool bNeedsPermissions;
  };
  // A fault in the folder reads "cannot store in" with the folder and its trailing slash; a fault
  // in the file itself reads "cannot open" with the whole path.
  const Case cases[] = {
      {"missing folder", m_dir.File("none/a.CSV"),
       "cannot store in " + m_dir.File("none/") + ": the folder does not exist", false},
      {"a file where the folder should be", m_dir.File("plain/a.CSV"),
       "cannot store in " + m_dir.File("plain/") + ": it is not a folder", false},
      {"folder without write permission", m_dir.File("locked/a.CSV"),
       "cannot store in " + m_dir.File("locked/") + ": Permission denied", true},
      {"file without write permission", m_dir.File("open/readonly.CSV"),
       "cannot open " + m_dir.File("open/readonly.CSV") + ": Permission denied", true},
  };
  for (const Case& c : cases) {
    if (c.bNeedsPermissions && !bBites)
      continue;
    EXPECT_EQ(Open(c.strPath), nullptr) << c.pszName;
    EXPECT_EQ(m_failure.Why(), c.strWhy) << c.pszName;
    EXPECT_NE(m_failure.Kind(), CIoResult::EKind::kInUse) << c.pszName;
  }
  ::chmod(m_dir.File("locked").c_str(), 0755);
}

TEST_F(PosixFileSystemTest, WritesGoToTheEndWhateverAnotherProgramAppended) {
  const std::string strPath = m_dir.File("c.CSV");
  WriteAll(strPath, "old;");
  std::unique_ptr<CFile> pFile = Open(strPath);
  ASSERT_NE(pFile, nullptr);
  char acOld[4];
  std::size_t nRead = 0;
  // Leaves the read position at 4. A write at that position would put "ours;" over the first five
  // bytes of "foreign;".
  ASSERT_TRUE(pFile->Read(acOld, sizeof acOld, nRead));
  AppendForeign(strPath, "foreign;");
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFile->Write("ours;", 5, nWritten));
  // Moves the position to the start, yet the next write must still append; otherwise "again;"
  // would replace "old;fo".
  ASSERT_TRUE(pFile->Seek(0));
  AppendForeign(strPath, "more;");
  ASSERT_TRUE(pFile->Write("again;", 6, nWritten));
  EXPECT_EQ(ReadAll(strPath), "old;foreign;ours;more;again;");
}

// A small tmpfs, unmounted when the object goes.
class CSmallDisk {
 public:
  // A mount that fails leaves an ordinary folder behind, so a test has to ask IsMounted before it
  // relies on the size limit.
  explicit CSmallDisk(const std::string& strPath) : m_strPath(strPath) {
    std::filesystem::create_directories(strPath);
    m_bMounted = ::mount("tallyscribe-test", strPath.c_str(), "tmpfs", 0, "size=8k") == 0;
  }
  // MNT_DETACH takes the mount out of the folder tree even while a file on it is still open.
  ~CSmallDisk() {
    if (m_bMounted)
      (void)::umount2(m_strPath.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same path a second time.
  CSmallDisk(const CSmallDisk&) = delete;
  CSmallDisk& operator=(const CSmallDisk&) = delete;
  bool IsMounted() const { return m_bMounted; }

 private:
  std::string m_strPath;
  bool m_bMounted = false;
};

TEST_F(PosixFileSystemTest, FullDiskTakesBackATornWriteAndSaysWhy) {
  // A local, so it is unmounted before the fixture's temporary folder goes. The file opened below
  // is declared later and so is closed before the unmount.
  CSmallDisk disk(m_dir.File("disk"));
  if (!disk.IsMounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  const std::string strPath = m_dir.File("disk/20240709.CSV");
  std::unique_ptr<CFile> pFile = Open(strPath);
  ASSERT_NE(pFile, nullptr);
  // Two pages fill the disk; 16 bytes short of them, a 34-byte record goes in only in part.
  const std::string strFill(2 * 4096 - 16, 'F');
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFile->Write(strFill.data(), strFill.size(), nWritten));
  const std::string strRecord(34, 'r');
  // The fill takes 8176 of 8192 bytes, so 16 of the 34 fit before the disk is full. The write has
  // to cut those off again and report 0 written, or half a record would stay in the file.
  CIoResult written = pFile->Write(strRecord.data(), strRecord.size(), nWritten);
  EXPECT_EQ(written.Kind(), CIoResult::EKind::kDiskFull);
  EXPECT_EQ(nWritten, 0u);
  EXPECT_EQ(written.Why(),
            "cannot write " + strPath + ": the disk is full (only 16 of 34 bytes went in)");
  EXPECT_EQ(std::filesystem::file_size(strPath), strFill.size());

  // The 16 bytes taken back can be used again. They fill the disk exactly, so the next write gets
  // nothing in and its reason carries the system's text without a count.
  ASSERT_TRUE(pFile->Write(strRecord.data(), 16, nWritten));
  written = pFile->Write(strRecord.data(), strRecord.size(), nWritten);
  EXPECT_EQ(written.Kind(), CIoResult::EKind::kDiskFull);
  EXPECT_EQ(written.Why(), "cannot write " + strPath + ": No space left on device");
}

// A file kept for its sync lets the next writer in at once, syncs whatever descriptor wrote,
// and knows its file wherever it was moved.
TEST_F(PosixFileSystemTest, KeptForItsSyncTheFileLetsTheNextWriterIn) {
  const std::string strPath = m_dir.File("a.CSV");
  std::unique_ptr<CFile> pFile = Open(strPath);
  ASSERT_NE(pFile, nullptr) << m_failure.Why();
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFile->Write("0123456789", 10, nWritten));
  // Taken while the file is open, to compare with later opens of the same path.
  const CFileId firstId = pFile->GetId();
  CIoResult closed;
  std::unique_ptr<CFileSync> pSync = pFile->CloseForSync(closed);
  ASSERT_NE(pSync, nullptr) << closed.Why();

  // pFile still exists here, so it is CloseForSync that released the lock, not the end of the
  // object.
  std::unique_ptr<CFile> pNext = Open(strPath);
  ASSERT_NE(pNext, nullptr) << "the lock went with the close: " << m_failure.Why();
  ASSERT_TRUE(pNext->Write("abc", 3, nWritten));
  EXPECT_EQ(pNext->GetId(), firstId);
  std::unique_ptr<CFileSync> pNextSync = pNext->CloseForSync(closed);
  ASSERT_NE(pNextSync, nullptr);
  EXPECT_TRUE(pSync->IsSameFile(*pNextSync));
  // Stands for the bytes written through pNext as well, since a sync covers the file and not one
  // descriptor's writes.
  const CIoResult synced = pSync->Sync();
  EXPECT_TRUE(synced) << synced.Why();

  // A rename changes the name and not the file. The old file lives on as ".1", so the one created
  // next at strPath cannot share its identity.
  std::filesystem::rename(strPath, strPath + ".1");
  std::unique_ptr<CFile> pOther = Open(strPath);
  ASSERT_NE(pOther, nullptr) << m_failure.Why();
  EXPECT_NE(pOther->GetId(), firstId) << "a new file in the old one's place is another file";
  std::unique_ptr<CFileSync> pOtherSync = pOther->CloseForSync(closed);
  ASSERT_NE(pOtherSync, nullptr);
  EXPECT_FALSE(pSync->IsSameFile(*pOtherSync));
  EXPECT_TRUE(pSync->Sync()) << "the moved file is still synced";
  EXPECT_EQ(ReadAll(strPath + ".1"), "0123456789abc");
}

TEST_F(PosixFileSystemTest, TruncatesAndSyncsFoldersOrSaysWhy) {
  const std::string strPath = m_dir.File("a.CSV");
  std::unique_ptr<CFile> pFile = Open(strPath);
  ASSERT_NE(pFile, nullptr) << m_failure.Why();
  std::size_t nWritten = 0;
  ASSERT_TRUE(pFile->Write("0123456789", 10, nWritten));
  ASSERT_TRUE(pFile->Truncate(4));
  const CIoResult synced = pFile->Sync();
  ASSERT_TRUE(synced) << synced.Why();
  // Goes in at offset 4, the new end. At the old offset of 10 it would leave a gap of six zero
  // bytes after "0123".
  ASSERT_TRUE(pFile->Write("xy", 2, nWritten));
  EXPECT_EQ(ReadAll(strPath), "0123xy") << "appends go on at the new end";

  const CIoResult folder = m_pFileSystem->SyncFolder(m_dir.Path() + "/");
  EXPECT_TRUE(folder) << folder.Why();
  // The reason names the folder as it was passed, trailing slash included, followed by the step
  // that failed and the system's text.
  const CIoResult missing = m_pFileSystem->SyncFolder(m_dir.File("missing/"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.Why(), "cannot store in " + m_dir.File("missing/") +
                               ": sync failed: No such file or directory");
}

}  // namespace
