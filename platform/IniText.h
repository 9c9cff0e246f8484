#pragma once

#include <string>
#include <string_view>

// The text side of INI files, apart from any file access: a section header in square
// brackets, then one "key=value" line per key. Section and key names are compared without
// regard to ASCII letter case or surrounding blanks; only the first section of a name counts.
// Lines starting with ';' or '#' are comments. LF and CRLF line endings read the same.

// The value of strKey in section strSection, trimmed of surrounding spaces and tabs and cut
// at its first NUL byte. false when the section or the key is missing.
[[nodiscard]] bool FindIniValue(std::string_view strText, std::string_view strSection,
                                std::string_view strKey, std::string& strValue);

// strText with strKey set to strValue: the first matching "key=value" line is replaced, or
// the key is added after the last non-blank line of its section, or the section is added at
// the end. Every other byte stays; added lines take the text's line ending.
std::string SetIniValue(std::string_view strText, std::string_view strSection,
                        std::string_view strKey, std::string_view strValue);

// false for names and values that would not read back as written: line breaks or NUL
// bytes anywhere, an empty or ']'-holding section, an empty key, one holding '=' or one
// that starts like a header or a comment ('[', ';', '#').
bool IsWritableIniEntry(std::string_view strSection, std::string_view strKey,
                        std::string_view strValue);

// The integer of an INI value: leading blanks and one sign accepted, then decimal digits up
// to the first other character ("7abc" is 7, "abc" and "" are 0); clamped to the int range.
int ParseIniInt(std::string_view strValue);
