/*
 * Watches the signal pipe's read end from the event loop and runs the callback there, outside the
 * signal handler.
 */
#include "app/qt/CTermSignalNotifier.h"

#include <QSocketNotifier>
#include <utility>

CTermSignalNotifier::CTermSignalNotifier(std::function<void()> onTerm, QObject* pParent)
    : QObject(pParent), m_onTerm(std::move(onTerm)) {
  if (!m_pipe.IsActive())
    return;
  m_pNotifier = new QSocketNotifier(m_pipe.ReadFd(), QSocketNotifier::Read, this);
  connect(m_pNotifier, &QSocketNotifier::activated, this, &CTermSignalNotifier::OnReadable);
}

// The notifier goes before the pipe it watches.
CTermSignalNotifier::~CTermSignalNotifier() {
  delete m_pNotifier;
}

void CTermSignalNotifier::OnReadable() {
  // Emptied first: the notifier keeps firing while unread bytes remain.
  m_pipe.Drain();
  if (m_onTerm)
    m_onTerm();
}
