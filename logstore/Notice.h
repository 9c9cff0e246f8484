#pragma once

#include <string>

// Adds strText to the notices gathered in strNotices for a user to hear of once, in the order
// they came, "; " between two.
inline void AddNotice(std::string& strNotices, const std::string& strText) {
  if (strText.empty())
    return;
  if (!strNotices.empty())
    strNotices += "; ";
  strNotices += strText;
}
