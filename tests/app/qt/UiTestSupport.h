#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/qt/CFolderPicker.h"
#include "platform/PortList.h"

// The Qt Test classes of the settings dialogs; the runner picks them by name.
std::unique_ptr<QObject> CreateSerialPortDlgTest();
std::unique_ptr<QObject> CreateFileSettingDlgTest();
std::unique_ptr<QObject> CreateFolderPickerTest();
std::unique_ptr<QObject> CreatePortDlgShot();  // scripts/screenshot.sh only

// A port list the test writes; bReadable false plays a list that could not be read whole.
class CFakePortList final : public CPortList {
 public:
  bool GetPorts(std::vector<CPortInfo>& ports) const override {
    ports = m_ports;
    return m_bReadable;
  }

  std::vector<CPortInfo> m_ports;
  bool m_bReadable = true;
};

// A browse that answers from a script and notes how it was opened.
class CScriptedPicker final : public CFolderPicker {
 public:
  struct CAnswer {
    EResult eResult;
    std::string strFolder;
  };

  EResult Browse(QWidget* pParent, std::string_view strTitle, std::string_view strInitial,
                 std::string& strFolder) override {
    m_pParent = pParent;
    m_strTitle = strTitle;
    m_initials.emplace_back(strInitial);
    if (m_answers.empty())
      return EResult::kCancelled;
    const CAnswer answer = m_answers.front();
    m_answers.pop_front();
    if (answer.eResult == EResult::kFolder)
      strFolder = answer.strFolder;
    return answer.eResult;
  }

  std::deque<CAnswer> m_answers;
  QWidget* m_pParent = nullptr;
  std::string m_strTitle;
  std::vector<std::string> m_initials;
};

// Runs action on the next visible modal window of type T, from inside the exec() that the
// caller is about to enter. The action must end that window, or the exec() never returns.
template <typename T>
void WhenModal(std::function<void(T&)> action, int nTriesLeft = 2000) {
  QTimer::singleShot(10, [action = std::move(action), nTriesLeft]() mutable {
    T* pWindow = qobject_cast<T*>(QApplication::activeModalWidget());
    if (pWindow != nullptr && pWindow->isVisible()) {
      action(*pWindow);
    } else if (nTriesLeft > 0) {
      WhenModal<T>(std::move(action), nTriesLeft - 1);
    }
  });
}
