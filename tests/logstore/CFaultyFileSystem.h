#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

// Passes everything to a real file system, except the faults a test switches on: a write
// that fails (as on a full disk) or stops short, a read that fails or stops short, opens
// that find the file held by another writer, and syncs that fail. It counts the opens tried
// and the syncs of files and folders.
class CFaultyFileSystem final : public CFileSystem {
 public:
  explicit CFaultyFileSystem(CFileSystem& real) : m_real(real) {}

  bool m_bFailWrite = false;
  // When set, a write puts only this many bytes into the file and reports that.
  std::size_t m_nShortWrite = 0;
  bool m_bFailRead = false;
  // When set, a read gives at most this many bytes, as if the file ended there.
  std::size_t m_nShortRead = 0;
  // When set, a read gives at most this many bytes and then fails.
  std::size_t m_nFailReadAfter = 0;
  // This many of the next opens find the file held by another writer; -1: all of them.
  int m_nInUseOpens = 0;
  int m_nOpens = 0;
  // Syncs of day files and folders fail as a disk that lost the bytes does. Atomic: a test
  // switches them while a worker thread syncs.
  std::atomic<bool> m_bFailSync{false};
  std::atomic<bool> m_bFailFolderSync{false};
  std::atomic<int> m_nSyncs{0};
  std::atomic<int> m_nFolderSyncs{0};

  std::unique_ptr<CFile> OpenAlways(const std::string& strPath, bool& bExisted,
                                    CIoResult& result) override {
    ++m_nOpens;
    if (m_nInUseOpens != 0) {
      if (m_nInUseOpens > 0)
        --m_nInUseOpens;
      bExisted = false;
      result = CIoResult::Failed("cannot open " + strPath + ": it is in use by another program",
                                 CIoResult::EKind::kInUse);
      return nullptr;
    }
    std::unique_ptr<CFile> pFile = m_real.OpenAlways(strPath, bExisted, result);
    if (!pFile)
      return nullptr;
    return std::make_unique<CFaultyFile>(std::move(pFile), strPath, *this);
  }

  CIoResult SyncFolder(const std::string& strFolder) override {
    ++m_nFolderSyncs;
    if (m_bFailFolderSync)
      return CIoResult::Failed("cannot store in " + strFolder +
                               ": sync failed: Input/output error");
    return m_real.SyncFolder(strFolder);
  }

 private:
  static CIoResult SyncFailure(const std::string& strPath) {
    return CIoResult::Failed("cannot store in " + strPath + ": sync failed: Input/output error");
  }

  class CFaultySync final : public CFileSync {
   public:
    CFaultySync(std::unique_ptr<CFileSync> pSync, const std::string& strPath,
                CFaultyFileSystem& faults)
        : m_pSync(std::move(pSync)), m_strPath(strPath), m_faults(faults) {}
    CIoResult Sync() override {
      ++m_faults.m_nSyncs;
      if (m_faults.m_bFailSync)
        return SyncFailure(m_strPath);
      return m_pSync->Sync();
    }
    bool IsSameFile(const CFileSync& other) const override {
      const auto* pOther = dynamic_cast<const CFaultySync*>(&other);
      return pOther != nullptr && m_pSync->IsSameFile(*pOther->m_pSync);
    }
    const CFileSync& Inner() const { return *m_pSync; }

   private:
    std::unique_ptr<CFileSync> m_pSync;
    std::string m_strPath;
    CFaultyFileSystem& m_faults;
  };

  class CFaultyFile final : public CFile {
   public:
    CFaultyFile(std::unique_ptr<CFile> pFile, const std::string& strPath, CFaultyFileSystem& faults)
        : m_pFile(std::move(pFile)), m_strPath(strPath), m_faults(faults) {}
    CIoResult GetSize(std::uint64_t& nSize) override { return m_pFile->GetSize(nSize); }
    CFileId GetId() const override { return m_pFile->GetId(); }
    CIoResult Seek(std::uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    CIoResult Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
      nRead = 0;
      if (m_faults.m_bFailRead)
        return ReadFailure();
      if (m_faults.m_nFailReadAfter != 0 && m_faults.m_nFailReadAfter < nBytes) {
        if (CIoResult result = m_pFile->Read(pBuffer, m_faults.m_nFailReadAfter, nRead); !result)
          return result;
        return ReadFailure();
      }
      if (m_faults.m_nShortRead != 0 && m_faults.m_nShortRead < nBytes)
        nBytes = m_faults.m_nShortRead;
      return m_pFile->Read(pBuffer, nBytes, nRead);
    }
    CIoResult Write(const void* pBuffer, std::size_t nBytes, std::size_t& nWritten) override {
      nWritten = 0;
      if (m_faults.m_bFailWrite)
        return CIoResult::Failed("cannot write " + m_strPath + ": No space left on device",
                                 CIoResult::EKind::kDiskFull);
      if (m_faults.m_nShortWrite != 0 && m_faults.m_nShortWrite < nBytes)
        nBytes = m_faults.m_nShortWrite;
      return m_pFile->Write(pBuffer, nBytes, nWritten);
    }
    CIoResult Truncate(std::uint64_t nSize) override { return m_pFile->Truncate(nSize); }
    CIoResult Sync() override {
      ++m_faults.m_nSyncs;
      if (m_faults.m_bFailSync)
        return SyncFailure(m_strPath);
      return m_pFile->Sync();
    }
    std::unique_ptr<CFileSync> CloseForSync(CIoResult& result) override {
      std::unique_ptr<CFileSync> pSync = m_pFile->CloseForSync(result);
      if (!pSync)
        return nullptr;
      return std::make_unique<CFaultySync>(std::move(pSync), m_strPath, m_faults);
    }
    bool IsSyncedBy(const CFileSync& sync) const override {
      const auto* pSync = dynamic_cast<const CFaultySync*>(&sync);
      return pSync != nullptr && m_pFile->IsSyncedBy(pSync->Inner());
    }

   private:
    CIoResult ReadFailure() const {
      return CIoResult::Failed("cannot read " + m_strPath + ": Input/output error");
    }

    std::unique_ptr<CFile> m_pFile;
    std::string m_strPath;
    CFaultyFileSystem& m_faults;
  };

  CFileSystem& m_real;
};
