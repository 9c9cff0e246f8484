#pragma once

#include <string>
#include <string_view>

// Puts text into the file at strPath as a whole: it is written to "<strPath>.tmp" in the same
// folder, which is then renamed over strPath, so a reader finds the old contents or the new
// ones, never a part. false, with strWhy naming the file, when that fails; the temporary file
// is then removed and strPath is left as it was.
[[nodiscard]] bool ReplaceFileText(const std::string& strPath, std::string_view text,
                                   std::string& strWhy);
