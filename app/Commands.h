#pragma once

#include "res/resource.h"

// The commands of the menu and the accelerator table, by the resource ids both windows use.
enum class ECommand : unsigned {
  kFileNew = ID_FILE_NEW,
  kFileOpen = ID_FILE_OPEN,
  kFileSave = ID_FILE_SAVE,
  kFilePrint = ID_FILE_PRINT,
  kEditCopy = ID_EDIT_COPY,
  kEditCut = ID_EDIT_CUT,
  kEditPaste = ID_EDIT_PASTE,
  kEditUndo = ID_EDIT_UNDO,
  kAppAbout = ID_APP_ABOUT,
  kAppExit = ID_APP_EXIT,
  kNextPane = ID_NEXT_PANE,
  kPrevPane = ID_PREV_PANE,
  kViewStatusBar = ID_VIEW_STATUS_BAR,
  kSettingsPort = ID_SETTINGS_PORT,
  kSettingsFolder = ID_SETTINGS_FOLDER,
};

// The commands the application object handles, whatever the window: the rest belong to the
// frame (print, exit, status bar) or have no handler (the edit keys, the pane keys).
inline constexpr ECommand kAppCommands[] = {
    ECommand::kAppAbout, ECommand::kSettingsPort, ECommand::kSettingsFolder,
    ECommand::kFileNew,  ECommand::kFileOpen,     ECommand::kFileSave,
};
