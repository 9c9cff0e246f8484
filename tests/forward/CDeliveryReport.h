#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "tests/forward/CMqttSubscriber.h"

// Each day file of a folder by name, with its records' 32-character forms in order; a
// problem with the files (a torn record) goes to strProblem.
struct CDayFileRecords {
  std::map<std::string, std::vector<std::string>> files;
  std::string strProblem;
  std::size_t Count() const;
};
CDayFileRecords ReadDayFileRecords(const std::string& strFolder);

// How the messages a subscriber received compare with the day files they came from.
struct CDeliveryReport {
  std::size_t nStored = 0;
  std::size_t nMessages = 0;
  std::size_t nDuplicates = 0;  // messages whose key came before
  // Empty when every stored line arrived, the first arrivals in the order of their keys, and
  // every message carried a stored line under its own key, stamped as the record is. Else the
  // first few faults of each kind.
  std::string strProblem;
};
CDeliveryReport CheckDelivery(const CDayFileRecords& stored,
                              const std::vector<CReceivedMessage>& messages);
