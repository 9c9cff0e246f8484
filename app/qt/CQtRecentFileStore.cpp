/*
 * Keeps the recent-file list as numbered settings entries, one per slot; Load and Store build
 * their keys with the same helper, so they address the same slots.
 */
#include "app/qt/CQtRecentFileStore.h"

#include <QSettings>
#include <QString>

#include "app/qt/QtText.h"

namespace {

QString RecentFileKey(std::size_t nIndex) {
  // Slots count from 0, keys from 1: index 0 gives File1.
  return QString("%1/File%2").arg(kRecentFileSection).arg(nIndex + 1);
}

}  // namespace

std::vector<std::string> CQtRecentFileStore::Load() {
  const QSettings settings;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < CRecentFileList::kRecentFileCount; ++i) {
    const QString strPath = settings.value(RecentFileKey(i)).toString();
    if (!strPath.isEmpty())
      files.push_back(ToBytes(strPath));
  }
  return files;
}

void CQtRecentFileStore::Store(const std::vector<std::string>& files, std::size_t nCount) {
  QSettings settings;
  for (std::size_t i = 0; i < nCount; ++i) {
    // Slots past the list's end are removed, or Load would bring old paths back.
    if (i < files.size())
      settings.setValue(RecentFileKey(i), FromBytes(files[i]));
    else
      settings.remove(RecentFileKey(i));
  }
}
