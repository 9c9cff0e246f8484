#include "app/qt/CQtFolderPicker.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QUrl>
#include <new>

#include "app/qt/QtText.h"

CFolderPicker::EResult CQtFolderPicker::Browse(QWidget* pParent, std::string_view strTitle,
                                               std::string_view strInitial,
                                               std::string& strFolder) {
  const QString strStart = strInitial.empty() ? QDir::rootPath() : FromBytes(strInitial);
  QFileDialog dialog(pParent, FromBytes(strTitle), strStart);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted)
    return EResult::kCancelled;

  // A platform dialog may offer places that are no folder of the file system (a network
  // share, "Recent"): they come back as URLs without a local path.
  const QList<QUrl> urls = dialog.selectedUrls();
  if (urls.isEmpty() || !urls.front().isLocalFile())
    return EResult::kNoPath;
  const QString strPath = urls.front().toLocalFile();
  if (strPath.isEmpty())
    return EResult::kNoPath;
  try {
    strFolder = ToBytes(strPath);
  } catch (const std::bad_alloc&) {
    return EResult::kCancelled;
  }
  return EResult::kFolder;
}
