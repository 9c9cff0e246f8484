/*
 * Gives the host name, or an empty string on failure; the zeroed last byte is withheld from
 * gethostname.
 */
#include <limits.h>
#include <unistd.h>

#include "platform/HostName.h"

std::string GetHostName() {
  char szName[HOST_NAME_MAX + 1] = {};
  if (::gethostname(szName, sizeof szName - 1) != 0)
    return {};
  return szName;
}
