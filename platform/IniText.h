#pragma once

#include <string>
#include <string_view>

// The text side of INI files, apart from any file access: a section header in square
// brackets, then one "key=value" line per key. Section and key names are compared without
// regard to ASCII letter case or surrounding blanks; only the first section of a name counts.
// Lines starting with ';' or '#' are comments. CR LF, LF and a bare CR each end a line.
//
// The functions take a file's bytes, read as the system's profile functions read them: a
// UTF-8 byte-order mark is skipped and the rest taken as 8-bit text; a file that starts with
// the UTF-16LE mark (FF FE) is UTF-16LE, whose characters below 0x100 are the 8-bit text's
// bytes of the same value (Latin-1). Any other byte sequence is 8-bit text as it stands.

enum class EIniFind {
  kMissing,  // no such section or key
  kFound,
  kRefused,  // the key's line holds a character that 8-bit text cannot hold: its value would
             // not be the one written, so it is not given at all
};

// The value of strKey in section strSection, trimmed of surrounding spaces and tabs, cut at
// its first NUL byte and taken out of matching quotes.
[[nodiscard]] EIniFind FindIniValue(std::string_view strBytes, std::string_view strSection,
                                    std::string_view strKey, std::string& strValue);

// strBytes with strKey set to strValue: the first matching "key=value" line is replaced, or
// the key is added after the last non-blank line of its section, or the section is added at
// the end. Every other byte stays, the byte-order mark and the encoding with them; added
// lines take the text's line ending.
std::string SetIniValue(std::string_view strBytes, std::string_view strSection,
                        std::string_view strKey, std::string_view strValue);

// false for names and values that would not read back as written: line breaks or NUL
// bytes anywhere, an empty or ']'-holding section, an empty key, one holding '=' or one
// that starts like a header or a comment ('[', ';', '#').
[[nodiscard]] bool IsWritableIniEntry(std::string_view strSection, std::string_view strKey,
                                      std::string_view strValue);

// The integer of an INI value: leading blanks and one sign accepted, then decimal digits up
// to the first other character ("7abc" is 7, "abc" and "" are 0); clamped to the int range.
int ParseIniInt(std::string_view strValue);
