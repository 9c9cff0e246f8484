#pragma once

#include <string_view>

#include "acquisition/CAcquisitionStatus.h"
#include "acquisition/CStoredMark.h"

// What the document tells the outside: the window, or the headless printer.
class CDocListener {
 public:
  virtual ~CDocListener() = default;
  // Worker thread, after each stored line, in order, once the line is on the disk. Must
  // return promptly: the worker never waits on the window or on stdout.
  virtual void OnLineStored(std::string_view strLine) = 0;
  // Worker thread (kStopped: the closing thread). Must return promptly, as above.
  virtual void OnAcquisitionStatus(const CAcquisitionStatus& status) = 0;
  // The closing thread: the settings could not be saved. Returns when the user has seen it.
  virtual void OnSaveFailed() = 0;
  // Worker thread, once per pass (at least every half second): the worker is not stuck.
  virtual void OnWorkerAlive() {}
  // Worker thread, when the store took up a day file and after each pass whose lines are on
  // the disk, after their OnLineStored: what of the day file may be read as stored.
  virtual void OnStoredUpTo(const CStoredMark& mark) { (void)mark; }
};
