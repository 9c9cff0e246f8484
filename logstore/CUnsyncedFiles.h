#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// The files written since the last sync, each once, and the folders of the files made among
// them, whose new names must reach the disk with their first lines. Worker thread only.
class CUnsyncedFiles {
 public:
  // One sync covers every write to a file, by whichever descriptor: a file kept already is
  // not kept twice.
  void Keep(std::unique_ptr<CFileSync> pSync);
  // true when a file kept already is file's: the sync of the kept one covers file's writes.
  bool Covers(const CFile& file) const;
  // A file written that could not be kept for its sync: its lines cannot be vouched for.
  void KeepFailure(const CIoResult& failure);
  void KeepFolder(const std::string& strFolder);
  // true while a file written waits for its sync.
  bool HasFiles() const { return !m_files.empty() || !m_failure.IsOk(); }
  bool IsEmpty() const { return m_files.empty() && m_folders.empty() && m_failure.IsOk(); }

  // Syncs the files kept and forgets them; the first failure, which is final.
  CIoResult SyncFiles();
  // Syncs the folders kept and forgets them; the first failure, never tried again into a
  // success that could hide a lost name.
  CIoResult SyncFolders(CFileSystem& fileSystem);

 private:
  std::vector<std::unique_ptr<CFileSync>> m_files;
  std::vector<std::string> m_folders;
  CIoResult m_failure;  // of a file that could not be kept
};
