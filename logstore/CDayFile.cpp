#include "logstore/CDayFile.h"

#include <thread>
#include <utility>

CStoreResult CDayFile::Open(const std::string& strPath, bool& bExisted) {
  m_pFile.reset();
  m_strPath = strPath;
  CIoResult result;
  std::unique_ptr<CFile> pFile = m_fileSystem.OpenAlways(strPath, bExisted, result);
  const auto inUse = [&result] { return result.Kind() == CIoResult::EKind::kInUse; };
  // A short sleep well inside the close's bound, so no stop request needs to cut it short.
  for (int nStep = 0; !pFile && inUse() && !m_bLockWaitSpent && nStep < kLockWaitSteps; ++nStep) {
    std::this_thread::sleep_for(kLockWaitStep);
    pFile = m_fileSystem.OpenAlways(strPath, bExisted, result);
  }
  m_bLockWaitSpent = !pFile && inUse();
  if (!pFile)
    return CStoreResult::FromIo(result);
  m_pFile = std::move(pFile);
  return {};
}

CStoreResult CDayFile::Append(const char* pBytes, std::size_t nSize) {
  std::size_t nWritten = 0;
  const CIoResult result = m_pFile->Write(pBytes, nSize, nWritten);
  if (result && nWritten == nSize)
    return {};
  m_pFile.reset();
  if (!result) {
    const CStoreResult failure = CStoreResult::FromIo(result);
    return CStoreResult::FailedWrite(failure.Why(), failure.Kind());
  }
  // A regular file takes less only at a limit of the disk.
  return CStoreResult::FailedWrite("cannot write " + m_strPath + ": only " +
                                       std::to_string(nWritten) + " of " + std::to_string(nSize) +
                                       " bytes went in",
                                   EStoreFailure::kDiskFull);
}

void CDayFile::CloseForSync(CUnsyncedFiles& unsynced) {
  // The pass's sync of this file is kept already: a close is all the writing needs to end.
  if (unsynced.Covers(*m_pFile)) {
    m_pFile.reset();
    return;
  }
  CIoResult result;
  if (std::unique_ptr<CFileSync> pSync = m_pFile->CloseForSync(result))
    unsynced.Keep(std::move(pSync));
  else
    unsynced.KeepFailure(result);  // written, but not to be vouched for
  m_pFile.reset();
}
