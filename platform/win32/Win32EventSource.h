#pragma once

#include <windows.h>

// The program's source in the Application event log, registered at the install of a service,
// and its one message, "%1": the program's message table (res/tallyscribe-events.mc) shows
// each entry's text as the logger wrote it.
inline constexpr const char* kEventSourceName = "TallyScribe";
inline constexpr DWORD kStatusMessageId = 1;
