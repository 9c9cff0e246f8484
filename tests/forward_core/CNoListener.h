#pragma once

#include "acquisition/CDocListener.h"

// A document listener for a forwarder run without a document: every call goes nowhere.
class CNoListener : public CDocListener {
 public:
  void OnLineStored(std::string_view) override {}
  void OnAcquisitionStatus(const CAcquisitionStatus&) override {}
  void OnSaveFailed() override {}
};
