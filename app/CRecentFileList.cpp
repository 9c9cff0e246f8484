/*
 * Holds the capped list in memory; each Add also writes it through the store.
 */
#include "app/CRecentFileList.h"

#include <algorithm>

void CRecentFileList::Load() {
  m_files = m_store.Load();
  if (m_files.size() > kRecentFileCount)
    m_files.resize(kRecentFileCount);
}

void CRecentFileList::Add(const std::string& strPath) {
  // Erased before the insert, so a file opened again moves up instead of appearing twice.
  std::erase_if(m_files,
                [&](const std::string& strEntry) { return m_store.IsSameFile(strEntry, strPath); });
  m_files.insert(m_files.begin(), strPath);
  if (m_files.size() > kRecentFileCount)
    m_files.resize(kRecentFileCount);
  m_store.Store(m_files, kRecentFileCount);
}
