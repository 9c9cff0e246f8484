#pragma once

#include <string>
#include <string_view>

// The program keeps names in the system's 8-bit code page (the ANSI calls throughout). A name
// the shell gives in UTF-16 goes into it only when every character has its own byte form:
// false otherwise (strText then empty), since "C:\??" would name no folder, or another one.
bool ToCodePage(std::wstring_view strWide, std::string& strText);
