/*
 * Builds the failure texts shown in a box or printed on stderr.
 */
#include "app/AppTexts.h"

#include <cstdio>

std::string StartFailedText(std::string_view strWhy) {
  return "TallyScribe could not start:\n" + std::string(strWhy);
}

std::string SaveFailedText(std::string_view strIniPath, std::string_view strError) {
  return std::string(kSaveFailed) + "\n" + std::string(strIniPath) + ": " + std::string(strError);
}

void PrintFailure(std::string_view strWhy) {
  // A string_view need not end in a null character, so its length is passed as the precision.
  std::fprintf(stderr, "tallyscribe: %.*s\n", static_cast<int>(strWhy.size()), strWhy.data());
}
