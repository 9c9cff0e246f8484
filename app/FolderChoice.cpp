/*
 * Accepts a picked folder whose path has at most kMaxPath bytes and otherwise refuses it, with a
 * message giving the length, the limit and the path.
 */
#include "app/FolderChoice.h"

#include "platform/Limits.h"

bool CheckPickedFolder(std::string_view strFolder, std::string& strMessage) {
  if (strFolder.size() <= kMaxPath)
    return true;
  strMessage = "This folder cannot be used: its path has " + std::to_string(strFolder.size()) +
               " characters, more than the " + std::to_string(kMaxPath) +
               " a folder may have.\n\n" + std::string(strFolder) +
               "\n\nChoose a folder with a shorter path.";
  return false;
}
