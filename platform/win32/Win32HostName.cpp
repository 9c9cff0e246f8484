/*
 * Gives the computer's NetBIOS name, or an empty string when the call fails.
 */
#include <windows.h>

#include "platform/HostName.h"

std::string GetHostName() {
  char szName[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD nSize = sizeof szName;
  if (!::GetComputerNameA(szName, &nSize))
    return {};
  return std::string(szName, nSize);
}
