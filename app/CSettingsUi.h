#pragma once

#include <memory>
#include <string>
#include <string_view>

// What the settings commands need of a front-end: its two modal dialogs and its error box.
// Each front-end (the Qt window, the Win32 window, a test) supplies its own; the steps of the
// commands live in CAppCore and are the same for all. Window thread only.

// Settings > Port. Preset with SetPort; after a confirmed DoModal, GetPort gives the choice.
class CPortDialog {
 public:
  virtual ~CPortDialog() = default;
  // false above the platform's port-name limit; nothing changes then.
  [[nodiscard]] virtual bool SetPort(std::string_view strPort) = 0;
  [[nodiscard]] virtual bool GetPort(std::string& strPort) const = 0;
  // true when the user confirmed (OK); false on Cancel, close, or a dialog that could not run.
  virtual bool DoModal() = 0;
};

// Settings > Folder: the output folder (chosen through the folder browse) and the naming flag.
class CFolderDialog {
 public:
  virtual ~CFolderDialog() = default;
  // false above 260 characters; nothing changes then.
  [[nodiscard]] virtual bool SetFolder(std::string_view strFolder) = 0;
  [[nodiscard]] virtual bool GetFolder(std::string& strFolder) const = 0;
  [[nodiscard]] virtual bool SetCompatOldVer(int bCompatOldVer) = 0;
  [[nodiscard]] virtual bool GetCompatOldVer(int& bCompatOldVer) const = 0;
  virtual bool DoModal() = 0;
};

class CSettingsUi {
 public:
  virtual ~CSettingsUi() = default;
  virtual std::unique_ptr<CPortDialog> CreatePortDialog() = 0;
  virtual std::unique_ptr<CFolderDialog> CreateFolderDialog() = 0;
  // A failed step of a command: an error box without an owner, the command's title as its
  // caption. Returns when the user has seen it.
  virtual void ShowError(std::string_view strCaption, std::string_view strText) = 0;
};
