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
                                    CFileFailure& failure) override {
    ++m_nOpens;
    if (m_nInUseOpens != 0) {
      if (m_nInUseOpens > 0)
        --m_nInUseOpens;
      bExisted = false;
      failure.bInUse = true;
      failure.strWhy = "cannot open " + strPath + ": it is in use by another program";
      return nullptr;
    }
    std::unique_ptr<CFile> pFile = m_real.OpenAlways(strPath, bExisted, failure);
    if (!pFile)
      return nullptr;
    return std::make_unique<CFaultyFile>(std::move(pFile), strPath, *this);
  }

  bool SyncFolder(const std::string& strFolder, std::string& strWhy) override {
    ++m_nFolderSyncs;
    if (m_bFailFolderSync) {
      strWhy = "cannot store in " + strFolder + ": sync failed: Input/output error";
      return false;
    }
    return m_real.SyncFolder(strFolder, strWhy);
  }

 private:
  class CFaultySync final : public CFileSync {
   public:
    CFaultySync(std::unique_ptr<CFileSync> pSync, const std::string& strPath,
                CFaultyFileSystem& faults)
        : m_pSync(std::move(pSync)), m_strPath(strPath), m_faults(faults) {}
    bool Sync() override {
      ++m_faults.m_nSyncs;
      if (m_faults.m_bFailSync) {
        m_strFailure = "cannot store in " + m_strPath + ": sync failed: Input/output error";
        return false;
      }
      return m_pSync->Sync();
    }
    bool IsSameFile(const CFileSync& other) const override {
      const auto* pOther = dynamic_cast<const CFaultySync*>(&other);
      return pOther != nullptr && m_pSync->IsSameFile(*pOther->m_pSync);
    }
    const std::string& GetLastFailure() const override {
      return m_strFailure.empty() ? m_pSync->GetLastFailure() : m_strFailure;
    }

   private:
    std::unique_ptr<CFileSync> m_pSync;
    std::string m_strPath;
    CFaultyFileSystem& m_faults;
    std::string m_strFailure;
  };

  class CFaultyFile final : public CFile {
   public:
    CFaultyFile(std::unique_ptr<CFile> pFile, const std::string& strPath, CFaultyFileSystem& faults)
        : m_pFile(std::move(pFile)), m_strPath(strPath), m_faults(faults) {}
    bool GetSize(std::uint64_t& nSize) override { return m_pFile->GetSize(nSize); }
    bool Seek(std::uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    bool Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
      nRead = 0;
      if (m_faults.m_bFailRead)
        return Fail("cannot read " + m_strPath + ": Input/output error");
      if (m_faults.m_nFailReadAfter != 0 && m_faults.m_nFailReadAfter < nBytes) {
        if (!m_pFile->Read(pBuffer, m_faults.m_nFailReadAfter, nRead))
          return false;
        return Fail("cannot read " + m_strPath + ": Input/output error");
      }
      if (m_faults.m_nShortRead != 0 && m_faults.m_nShortRead < nBytes)
        nBytes = m_faults.m_nShortRead;
      return m_pFile->Read(pBuffer, nBytes, nRead);
    }
    bool Write(const void* pBuffer, std::size_t nBytes, std::size_t& nWritten) override {
      nWritten = 0;
      if (m_faults.m_bFailWrite) {
        m_bDiskFull = true;
        return Fail("cannot write " + m_strPath + ": No space left on device");
      }
      if (m_faults.m_nShortWrite != 0 && m_faults.m_nShortWrite < nBytes)
        nBytes = m_faults.m_nShortWrite;
      return m_pFile->Write(pBuffer, nBytes, nWritten);
    }
    bool Truncate(std::uint64_t nSize) override { return m_pFile->Truncate(nSize); }
    bool Sync() override {
      ++m_faults.m_nSyncs;
      if (m_faults.m_bFailSync)
        return Fail("cannot store in " + m_strPath + ": sync failed: Input/output error");
      return m_pFile->Sync();
    }
    std::unique_ptr<CFileSync> CloseForSync() override {
      std::unique_ptr<CFileSync> pSync = m_pFile->CloseForSync();
      if (!pSync)
        return nullptr;
      return std::make_unique<CFaultySync>(std::move(pSync), m_strPath, m_faults);
    }
    const std::string& GetLastFailure() const override {
      return m_strFailure.empty() ? m_pFile->GetLastFailure() : m_strFailure;
    }
    bool IsDiskFull() const override { return m_bDiskFull || m_pFile->IsDiskFull(); }

   private:
    bool Fail(std::string strWhy) {
      m_strFailure = std::move(strWhy);
      return false;
    }

    std::unique_ptr<CFile> m_pFile;
    std::string m_strPath;
    CFaultyFileSystem& m_faults;
    std::string m_strFailure;
    bool m_bDiskFull = false;
  };

  CFileSystem& m_real;
};
