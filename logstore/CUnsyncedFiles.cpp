/*
 * Gathers, between two syncs, one handle per written file and one entry per folder. Each sync call
 * then goes through its whole list once and empties it whatever the outcome, so a failure is
 * reported by one call and not retried by the next.
 */
#include "logstore/CUnsyncedFiles.h"

#include <algorithm>
#include <utility>

void CUnsyncedFiles::Keep(std::unique_ptr<CFileSync> pSync) {
  for (const auto& pKept : m_files) {
    if (pKept->IsSameFile(*pSync))
      return;
  }
  m_files.push_back(std::move(pSync));
}

bool CUnsyncedFiles::Covers(const CFile& file) const {
  return std::any_of(m_files.begin(), m_files.end(),
                     [&file](const auto& pKept) { return file.IsSyncedBy(*pKept); });
}

void CUnsyncedFiles::KeepFailure(const CIoResult& failure) {
  if (m_failure.IsOk())
    m_failure = failure;
}

void CUnsyncedFiles::KeepFolder(const std::string& strFolder) {
  if (std::find(m_folders.begin(), m_folders.end(), strFolder) == m_folders.end())
    m_folders.push_back(strFolder);
}

CIoResult CUnsyncedFiles::SyncFiles() {
  // Taking the kept failure out resets it; being older, it is returned ahead of a sync failure
  // below.
  CIoResult first = std::exchange(m_failure, CIoResult());
  for (const auto& pSync : m_files) {
    // A failed file does not end the loop: the rest still get their sync.
    CIoResult result = pSync->Sync();
    if (!result && first)
      first = std::move(result);
  }
  m_files.clear();
  return first;
}

CIoResult CUnsyncedFiles::SyncFolders(CFileSystem& fileSystem) {
  CIoResult first;
  for (const std::string& strFolder : m_folders) {
    CIoResult result = fileSystem.SyncFolder(strFolder);
    if (!result && first)
      first = std::move(result);
  }
  m_folders.clear();
  return first;
}
