/*
 * Drives the two settings commands of CAppCore, for the serial port and for the output folder,
 * through scripted dialogs instead of windows. A test starts a core on an INI file in a temporary
 * directory, fills the script of the fake UI, calls the command and compares the presets, the
 * error boxes and the settings. For both commands one test makes single steps fail without a
 * running document. Another confirms a choice while acquisition runs on a pseudo-terminal, and
 * waits for the worker to act on it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "app/CAppCore.h"
#include "app/CSettingsUi.h"
#include "platform/posix/CPtyPair.h"
#include "tests/support/CTempDir.h"
#include "tests/support/WaitFor.h"

namespace {

// What the fake user does in a dialog, and where its dialog refuses.
struct CScript {
  bool bSetAccepted = true;      // SetPort / SetFolder
  bool bFlagSetAccepted = true;  // SetCompatOldVer
  bool bConfirm = true;          // OK, not Cancel
  bool bGetWorks = true;         // GetPort / GetFolder
  bool bFlagGetWorks = true;     // GetCompatOldVer
  std::string strChoice;         // the port or folder chosen
  int bFlagChoice = 0;
};

// What the dialogs were preset with, and the error boxes shown.
struct CSeen {
  std::string strPreset;
  int bFlagPreset = -1;
  bool bShown = false;
  std::vector<std::pair<std::string, std::string>> errors;  // caption, text
};

class CFakePortDialog : public CPortDialog {
 public:
  // The dialog keeps references to the script and the record in CFakeUi, so the record outlives
  // the dialog, and the dialog must not outlive the UI object.
  CFakePortDialog(const CScript& script, CSeen& seen) : m_script(script), m_seen(seen) {}
  bool SetPort(std::string_view strPort) override {
    m_seen.strPreset = strPort;
    return m_script.bSetAccepted;
  }
  bool GetPort(std::string& strPort) const override {
    // The choice is handed over even when the call reports failure, so a command that ignored the
    // result would store it and be noticed.
    strPort = m_script.strChoice;
    return m_script.bGetWorks;
  }
  bool DoModal() override {
    m_seen.bShown = true;
    return m_script.bConfirm;
  }

 private:
  const CScript& m_script;
  CSeen& m_seen;
};

class CFakeFolderDialog : public CFolderDialog {
 public:
  CFakeFolderDialog(const CScript& script, CSeen& seen) : m_script(script), m_seen(seen) {}
  bool SetFolder(std::string_view strFolder) override {
    m_seen.strPreset = strFolder;
    return m_script.bSetAccepted;
  }
  bool GetFolder(std::string& strFolder) const override {
    strFolder = m_script.strChoice;
    return m_script.bGetWorks;
  }
  bool SetCompatOldVer(int bCompatOldVer) override {
    m_seen.bFlagPreset = bCompatOldVer;
    return m_script.bFlagSetAccepted;
  }
  bool GetCompatOldVer(int& bCompatOldVer) const override {
    bCompatOldVer = m_script.bFlagChoice;
    return m_script.bFlagGetWorks;
  }
  bool DoModal() override {
    m_seen.bShown = true;
    return m_script.bConfirm;
  }

 private:
  const CScript& m_script;
  CSeen& m_seen;
};

class CFakeUi : public CSettingsUi {
 public:
  std::unique_ptr<CPortDialog> CreatePortDialog() override {
    return std::make_unique<CFakePortDialog>(m_script, m_seen);
  }
  std::unique_ptr<CFolderDialog> CreateFolderDialog() override {
    return std::make_unique<CFakeFolderDialog>(m_script, m_seen);
  }
  void ShowError(std::string_view strCaption, std::string_view strText) override {
    m_seen.errors.emplace_back(strCaption, strText);
  }

  CScript m_script;
  CSeen m_seen;
};

class CStatusLog : public CDocListener {
 public:
  void OnLineStored(std::string_view) override {}
  void OnAcquisitionStatus(const CAcquisitionStatus& status) override {
    std::lock_guard lock(m_mx);
    m_statuses.push_back(status);
  }
  void OnSaveFailed() override {}
  // Searches the whole history, not just the last status, so a port that opened and changed state
  // between two polls is still found.
  bool HasOpened(const std::string& strPort) const {
    std::lock_guard lock(m_mx);
    for (const CAcquisitionStatus& status : m_statuses) {
      // The start's own event carries the port opened at the start.
      if (status.ePort == CAcquisitionStatus::EPortState::kOpen && status.strPort == strPort)
        return true;
    }
    return false;
  }

 private:
  mutable std::mutex m_mx;
  std::vector<CAcquisitionStatus> m_statuses;
};

std::string ReadAll(const std::string& strPath) {
  // Binary mode keeps the \r\n of a stored line as written. A file that cannot be opened gives an
  // empty string, so polling may start before it exists.
  std::ifstream file(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

constexpr const char* kPortTitle = "Selection of the serial port";
constexpr const char* kFolderTitle = "Specifying the file creation folder";

class SettingsCommandStepsTest : public ::testing::Test {
 protected:
  // Runs before a core is created, so that data kept under XDG_DATA_HOME goes to the test's own
  // directory and not the user's.
  void SetUp() override { ASSERT_EQ(::setenv("XDG_DATA_HOME", m_home.File("data").c_str(), 1), 0); }

  // The core as the window starts it; the INI file holds strIni when it is not empty.
  void Start(const std::string& strIni, bool bStartDocument = false) {
    m_pCore = std::make_unique<CAppCore>(m_platform, m_options, m_log);
    std::string strWhy;
    // The order matters: the INI path is asked for after PrepareSettings, and the file must be
    // complete before LoadSettings. The unnamed stream below is destroyed at the end of its
    // statement, which flushes and closes the file in time. Opening it also truncates, so a
    // repeated Start begins with fresh contents.
    ASSERT_TRUE(m_pCore->PrepareSettings(strWhy)) << strWhy;
    if (!strIni.empty()) {
      std::ofstream(m_pCore->Settings().GetIniPath()) << "[TALLYSCRIBE]\n" << strIni;
    }
    ASSERT_TRUE(m_pCore->LoadSettings());
    if (bStartDocument) {
      ASSERT_TRUE(m_pCore->StartDocument(strWhy)) << strWhy;
    }
  }

  void TearDown() override {
    // The pointer is null after the loops, which reset it. One test closes the document itself, so
    // CloseDocument has to bear a second call.
    if (m_pCore)
      m_pCore->CloseDocument();
  }

  // Members are destroyed in reverse order, so the core goes before the platform, options and
  // listener it was given, and the directory goes last.
  CTempDir m_home;
  CPlatform m_platform;
  CRunOptions m_options;
  CStatusLog m_log;
  std::unique_ptr<CAppCore> m_pCore;
  CFakeUi m_ui;
};

// Every way the port command can end early: the message of the failed step (none for
// Cancel), and the settings untouched.
TEST_F(SettingsCommandStepsTest, PortCommandEndsAtTheFirstFailedStep) {
  // The rows follow the steps of the command: preset, show, read, store. The later ones supply a
  // choice other than ttyS7, so a wrongly stored value would show. The overlong name is /dev/ plus
  // kMaxPortName characters, 5 more than kMaxPortName.
  struct {
    const char* pszName;
    void (*pfnScript)(CScript&);
    bool bShown;
    const char* pszMessage;  // nullptr: no message
  } const cases[] = {
      {"dialog refuses the preset", [](CScript& s) { s.bSetAccepted = false; }, false,
       "I could not set the COM port information."},
      {"cancelled",
       [](CScript& s) {
         s.bConfirm = false;
         s.strChoice = "ttyS9";
       },
       true, nullptr},
      {"choice unreadable",
       [](CScript& s) {
         s.bGetWorks = false;
         s.strChoice = "ttyS9";
       },
       true, "I could not get the selected COM port information."},
      {"choice over the limit",
       [](CScript& s) { s.strChoice = "/dev/" + std::string(kMaxPortName, 'x'); }, true,
       "I could not save the selected COM port information."},
  };
  for (const auto& c : cases) {
    Start("COMPORT=ttyS7\nFILEPATH=" + m_home.Path() + "/\n");
    // Script and record are reset for each row, so neither a failing step nor an old error box
    // carries over.
    m_ui.m_script = CScript();
    c.pfnScript(m_ui.m_script);
    m_ui.m_seen = CSeen();
    m_pCore->OnSettingsPort(m_ui);

    EXPECT_EQ(m_ui.m_seen.strPreset, "ttyS7") << c.pszName;
    EXPECT_EQ(m_ui.m_seen.bShown, c.bShown) << c.pszName;
    if (c.pszMessage == nullptr) {
      EXPECT_TRUE(m_ui.m_seen.errors.empty()) << c.pszName;
    } else {
      ASSERT_EQ(m_ui.m_seen.errors.size(), 1u) << c.pszName;
      EXPECT_EQ(m_ui.m_seen.errors[0].first, kPortTitle) << c.pszName;
      EXPECT_EQ(m_ui.m_seen.errors[0].second, c.pszMessage) << c.pszName;
    }
    std::string strPort;
    ASSERT_TRUE(m_pCore->GetPort(strPort));
    EXPECT_EQ(strPort, "ttyS7") << c.pszName;
    EXPECT_FALSE(m_pCore->Settings().IsDirty()) << c.pszName;
    // Destroys this core before the next Start; the assignment there would otherwise build the new
    // one while the old still existed.
    m_pCore.reset();
  }
}

// Confirmed: the port is stored, replaces a command-line override, and the running
// acquisition opens it without a restart.
TEST_F(SettingsCommandStepsTest, ConfirmedPortIsStoredAndOpenedByTheRunningDocument) {
  CPtyPair pty;
  std::string strWhy;
  ASSERT_TRUE(pty.Open(strWhy)) << strWhy;
  // Set before Start, which hands the options to the core. As this name differs from the
  // pseudo-terminal's path, a later open of that path can come from the command alone.
  m_options.strPort = "ttyOVERRIDE";
  Start("FILEPATH=" + m_home.Path() + "/\n", true);

  m_ui.m_script.strChoice = pty.SlavePath();
  m_pCore->OnSettingsPort(m_ui);

  EXPECT_EQ(m_ui.m_seen.strPreset, "ttyOVERRIDE");  // the port in force, not the stored one
  EXPECT_TRUE(m_ui.m_seen.errors.empty());
  std::string strPort;
  ASSERT_TRUE(m_pCore->GetPort(strPort));
  EXPECT_EQ(strPort, pty.SlavePath());
  EXPECT_TRUE(m_pCore->Settings().IsDirty());
  EXPECT_TRUE(WaitFor([&] { return m_log.HasOpened(pty.SlavePath()); }));

  m_pCore->CloseDocument();
  // Read after CloseDocument: until then the new port may be just in memory, as IsDirty showed.
  EXPECT_NE(ReadAll(m_pCore->Settings().GetIniPath()).find("COMPORT=" + pty.SlavePath()),
            std::string::npos);
}

// The command stores the folder before it reads the flag. So the last row ends with the new folder
// /x/ saved, the flag still 7 and the settings dirty, while the rows before it leave nothing
// changed.
TEST_F(SettingsCommandStepsTest, FolderCommandEndsAtTheFirstFailedStep) {
  struct {
    const char* pszName;
    void (*pfnScript)(CScript&);
    bool bShown;
    const char* pszMessage;
    bool bFolderStored;  // the folder step passed before the failure
  } const cases[] = {
      {"dialog refuses the folder", [](CScript& s) { s.bSetAccepted = false; }, false,
       "You could not set the file creation folder.", false},
      {"dialog refuses the flag", [](CScript& s) { s.bFlagSetAccepted = false; }, false,
       "I could not set the compatibility setting of the output file name.", false},
      {"cancelled",
       [](CScript& s) {
         s.bConfirm = false;
         s.strChoice = "/x/";
         s.bFlagChoice = 1;
       },
       true, nullptr, false},
      {"folder unreadable",
       [](CScript& s) {
         s.bGetWorks = false;
         s.strChoice = "/x/";
       },
       true, "I could not get the file creation folder.", false},
      {"folder over 260", [](CScript& s) { s.strChoice = std::string(261, 'f'); }, true,
       "I could not save the file creation folder.", false},
      {"flag unreadable",
       [](CScript& s) {
         s.bFlagGetWorks = false;
         s.strChoice = "/x/";
         s.bFlagChoice = 1;
       },
       true, "I could not get the compatibility setting of the output file name.", true},
  };
  for (const auto& c : cases) {
    // 7 is neither the script's default 0 nor the 1 chosen in some rows, so a flag overwritten by
    // accident would be seen.
    Start("FILEPATH=/old/\nCOMPATIOLDVER=7\n");
    m_ui.m_script = CScript();
    c.pfnScript(m_ui.m_script);
    m_ui.m_seen = CSeen();
    m_pCore->OnSettingsFolder(m_ui);

    EXPECT_EQ(m_ui.m_seen.strPreset, "/old/") << c.pszName;
    EXPECT_EQ(m_ui.m_seen.bShown, c.bShown) << c.pszName;
    if (c.pszMessage == nullptr) {
      EXPECT_TRUE(m_ui.m_seen.errors.empty()) << c.pszName;
    } else {
      ASSERT_EQ(m_ui.m_seen.errors.size(), 1u) << c.pszName;
      EXPECT_EQ(m_ui.m_seen.errors[0].first, kFolderTitle) << c.pszName;
      EXPECT_EQ(m_ui.m_seen.errors[0].second, c.pszMessage) << c.pszName;
    }
    std::string strFolder;
    int bCompatOldVer = 0;
    ASSERT_TRUE(m_pCore->GetFolder(strFolder));
    ASSERT_TRUE(m_pCore->GetCompatOldVer(bCompatOldVer));
    EXPECT_EQ(strFolder, c.bFolderStored ? "/x/" : "/old/") << c.pszName;
    EXPECT_EQ(bCompatOldVer, 7) << c.pszName;
    EXPECT_EQ(m_pCore->Settings().IsDirty(), c.bFolderStored) << c.pszName;
    m_pCore.reset();
  }
}

// Confirmed: folder and naming are stored, the preset flag was the value in force (an
// override included), and the running acquisition writes the next line there, named "CC".
TEST_F(SettingsCommandStepsTest, ConfirmedFolderAndNamingTakeEffectInTheRunningDocument) {
  CPtyPair pty;
  std::string strWhy;
  ASSERT_TRUE(pty.Open(strWhy)) << strWhy;
  const CTempDir out;
  // The override 0 contradicts the 1 in the INI file, which shows which of them the dialog is
  // preset with. After confirming 1, reading 1 back means that the override no longer applies.
  m_options.bCompatOldVer = 0;
  Start("COMPORT=" + pty.SlavePath() + "\nFILEPATH=" + m_home.Path() + "/\nCOMPATIOLDVER=1\n",
        true);
  ASSERT_TRUE(WaitFor([&] { return m_log.HasOpened(pty.SlavePath()); }));

  m_ui.m_script.strChoice = out.Path() + "/";
  m_ui.m_script.bFlagChoice = 1;
  m_pCore->OnSettingsFolder(m_ui);

  EXPECT_EQ(m_ui.m_seen.strPreset, m_home.Path() + "/");
  EXPECT_EQ(m_ui.m_seen.bFlagPreset, 0);
  EXPECT_TRUE(m_ui.m_seen.errors.empty());
  int bCompatOldVer = 0;
  ASSERT_TRUE(m_pCore->GetCompatOldVer(bCompatOldVer));
  EXPECT_EQ(bCompatOldVer, 1);

  // The worker takes the settings up at its next pass; a frame written before that lands in
  // the old folder, so write one per second until one shows up in the new folder.
  const auto ccFileIn = [](const std::string& strFolder) {
    for (const auto& entry : std::filesystem::directory_iterator(strFolder)) {
      const std::string strName = entry.path().filename().string();
      // CC takes 2 characters and .CSV takes 4, which leaves 8 in between. The first match is
      // returned, or an empty string when there is none yet.
      if (strName.size() == 14 && strName.starts_with("CC") && strName.ends_with(".CSV"))
        return entry.path().string();
    }
    return std::string();
  };
  bool bStored = false;
  // At most 20 frames with a wait of up to one second each, so a worker that never takes the
  // folder up fails the test after about 20 seconds.
  for (int i = 0; i < 20 && !bStored; ++i) {
    ASSERT_TRUE(pty.Write("ABCDEFGHI"));
    // The day file is prepared (empty) as the worker takes the folder up; the line follows.
    bStored = WaitFor(
        [&] {
          // Looked up anew on each poll, since the file may appear later. The frame ABCDEFGHI is
          // expected as fields of 1, 2, 2, 1 and 2 characters, A to H; the ninth, I, is not in the
          // text looked for.
          const std::string strFile = ccFileIn(out.Path());
          return !strFile.empty() && ReadAll(strFile).find("A,BC,DE,F,GH\r\n") != std::string::npos;
        },
        std::chrono::seconds(1));
  }
  EXPECT_TRUE(bStored);
}

}  // namespace
