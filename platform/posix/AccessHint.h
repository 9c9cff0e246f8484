#pragma once

#include <string>

// Why this user may not open the device at strPath, in words that say what to do: the group
// that owns it and how to join it, where joining would help.
std::string DescribeNoAccess(const std::string& strPath);
