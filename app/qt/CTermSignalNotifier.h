#pragma once

#include <QObject>
#include <functional>

#include "platform/posix/CTermSignalPipe.h"

class QSocketNotifier;

// Turns SIGTERM (log-out, shutdown, a service manager's stop) into a call on the window's
// thread, so the program closes its document as Quit does instead of dying with the
// settings unsaved: the window's event loop watches the platform's signal pipe.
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
  CTermSignalPipe m_pipe;
  QSocketNotifier* m_pNotifier = nullptr;
};
