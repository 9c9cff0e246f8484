/*
 * Turns a refused open of a device into a message the user can act on. DescribeNoAccess reads the
 * path's group and mode, then checks whether this process already has that group. Only a group
 * that may read and that the process lacks leads to the usermod advice; otherwise the message
 * reports group and mode. A failed name lookup falls back to the group number or "$USER".
 */
#include "platform/posix/AccessHint.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/ErrorText.h"

namespace {

std::string GroupName(gid_t nGid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* pFound = nullptr;
  if (::getgrgid_r(nGid, &entry, buffer.data(), buffer.size(), &pFound) == 0 && pFound)
    return pFound->gr_name;
  return std::to_string(nGid);
}

std::string UserName() {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* pFound = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &pFound) == 0 && pFound)
    return pFound->pw_name;
  return "$USER";
}

bool IsMember(gid_t nGid) {
  // getgroups() may leave the effective group out of its list, so that one is compared first.
  if (::getegid() == nGid)
    return true;
  const int nCount = ::getgroups(0, nullptr);
  if (nCount <= 0)
    return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(nCount));
  const int nGot = ::getgroups(nCount, groups.data());
  for (int i = 0; i < nGot; ++i) {
    if (groups[static_cast<std::size_t>(i)] == nGid)
      return true;
  }
  return false;
}

}  // namespace

std::string DescribeNoAccess(const std::string& strPath) {
  struct stat info {};
  if (::stat(strPath.c_str(), &info) != 0)
    return kPermissionDeniedText;
  const std::string strGroup = GroupName(info.st_gid);
  // Joining helps only where the group may read and this user is not in it yet.
  if ((info.st_mode & S_IRGRP) != 0 && !IsMember(info.st_gid)) {
    const std::string strUser = UserName();
    return std::string(kPermissionDeniedText) + ": the device belongs to group " + strGroup +
           "; join it with \"sudo usermod -aG " + strGroup + " " + strUser +
           "\", then log in again";
  }
  char szMode[8];
  // The mask drops the file type bits: a character device of mode 0660 gives "0660".
  std::snprintf(szMode, sizeof szMode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return std::string(kPermissionDeniedText) + " (group " + strGroup + ", mode " + szMode + ")";
}
