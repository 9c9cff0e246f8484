#pragma once

#include <string>
#include <string_view>

#include "acquisition/CDocListener.h"

// The headless logger's status lines: "tallyscribe: " + text + "\n" (a service names itself,
// strTag "tallyscribe COM3", since its lines share one log with the other ports'). Control
// bytes in the text (a newline in a folder name, say) are shown escaped, so that nothing from
// outside can make a line look like another one.
std::string MakeStatusLine(std::string_view strText, std::string_view strTag = "tallyscribe");

// strText with each control byte (below 0x20, and DEL) shown as "\n", "\r", "\t" or "\x1B",
// so that it cannot act on a terminal; bytes above 0x7F pass as they are.
std::string ShowControlBytes(std::string_view strText);

// What a status event says to a person, without the "tallyscribe: " prefix; "" for an event
// that is not told.
std::string DescribeStatus(const CAcquisitionStatus& status);
