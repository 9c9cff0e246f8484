#pragma once

#include "app/qt/CFolderPicker.h"

// The folder browse of the desktop: Qt's directory dialog, the platform's own where it has
// one, folders only, with the file system's root at the top.
class CQtFolderPicker final : public CFolderPicker {
 public:
  EResult Browse(QWidget* pParent, std::string_view strTitle, std::string_view strInitial,
                 std::string& strFolder) override;
};
