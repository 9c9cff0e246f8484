#pragma once

#include <string>
#include <string_view>

class QWidget;

// The modal folder browse of Settings > Folder. Tests inject their own.
class CFolderPicker {
 public:
  enum class EResult {
    kCancelled,  // the user cancelled: nothing was chosen
    kFolder,     // a folder was chosen; strFolder holds its file-system path
    kNoPath,     // an item was chosen that has no file-system path
  };

  virtual ~CFolderPicker() = default;
  // Window thread only. Opens on strInitial (an empty one: on the file system's root) with
  // strTitle as its caption, modal on pParent. strFolder is written only with kFolder.
  virtual EResult Browse(QWidget* pParent, std::string_view strTitle, std::string_view strInitial,
                         std::string& strFolder) = 0;
};
