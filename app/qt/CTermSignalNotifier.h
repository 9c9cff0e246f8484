#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;
struct sigaction;

// Turns SIGTERM (log-out, shutdown, a service manager's stop) into a call on the window's
// thread, so the program closes its document as Quit does instead of dying with the
// settings unsaved. The handler only writes a byte to a pipe; the call happens when the
// window's event loop reads it.
//
// One at a time; the window's thread only. The previous SIGTERM action comes back with the
// destructor.
class CTermSignalNotifier : public QObject {
  Q_OBJECT

 public:
  explicit CTermSignalNotifier(std::function<void()> onTerm, QObject* pParent = nullptr);
  ~CTermSignalNotifier() override;
  CTermSignalNotifier(const CTermSignalNotifier&) = delete;
  CTermSignalNotifier& operator=(const CTermSignalNotifier&) = delete;

  // false when the pipe or the handler could not be set up: SIGTERM then ends the program.
  bool IsActive() const { return m_pNotifier != nullptr; }

 private:
  void OnReadable();

  std::function<void()> m_onTerm;
  int m_nReadFd = -1;
  int m_nWriteFd = -1;
  QSocketNotifier* m_pNotifier = nullptr;
  std::unique_ptr<struct sigaction> m_pPrevious;  // the action in force before; null: none set
};
