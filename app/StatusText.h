#pragma once

#include <string>
#include <string_view>

#include "acquisition/CDocListener.h"

// The headless logger's status lines: "tallyscribe: " + text + "\n". Control bytes in the text
// (a newline in a folder name, say) are shown escaped, so that nothing from outside can make
// a line look like another one.
std::string MakeStatusLine(std::string_view strText);

// What a status event says to a person, without the "tallyscribe: " prefix; "" for an event
// that is not told.
std::string DescribeStatus(const CAcquisitionStatus& status);
