#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileSystem.h"

// Passes everything to a real file system, except the faults a test switches on:
// a write that fails or stops short, and a read that fails or stops short.
class CFaultyFileSystem final : public CFileSystem {
 public:
  explicit CFaultyFileSystem(CFileSystem& real) : m_real(real) {}

  bool m_bFailWrite = false;
  // When set, a write puts only this many bytes into the file and reports that.
  std::size_t m_nShortWrite = 0;
  bool m_bFailRead = false;
  // When set, a read gives at most this many bytes, as if the file ended there.
  std::size_t m_nShortRead = 0;

  std::unique_ptr<CFile> OpenAlways(const std::string& strPath, bool& bExisted) override {
    std::unique_ptr<CFile> pFile = m_real.OpenAlways(strPath, bExisted);
    if (!pFile)
      return nullptr;
    return std::make_unique<CFaultyFile>(std::move(pFile), *this);
  }

 private:
  class CFaultyFile final : public CFile {
   public:
    CFaultyFile(std::unique_ptr<CFile> pFile, const CFaultyFileSystem& faults)
        : m_pFile(std::move(pFile)), m_faults(faults) {}
    bool GetSize(std::uint64_t& nSize) override { return m_pFile->GetSize(nSize); }
    bool Seek(std::uint64_t nOffset) override { return m_pFile->Seek(nOffset); }
    bool Read(void* pBuffer, std::size_t nBytes, std::size_t& nRead) override {
      if (m_faults.m_bFailRead)
        return false;
      if (m_faults.m_nShortRead != 0 && m_faults.m_nShortRead < nBytes) {
        nBytes = m_faults.m_nShortRead;
      }
      return m_pFile->Read(pBuffer, nBytes, nRead);
    }
    bool Write(const void* pBuffer, std::size_t nBytes, std::size_t& nWritten) override {
      if (m_faults.m_bFailWrite)
        return false;
      if (m_faults.m_nShortWrite != 0 && m_faults.m_nShortWrite < nBytes) {
        nBytes = m_faults.m_nShortWrite;
      }
      return m_pFile->Write(pBuffer, nBytes, nWritten);
    }

   private:
    std::unique_ptr<CFile> m_pFile;
    const CFaultyFileSystem& m_faults;
  };

  CFileSystem& m_real;
};
