#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The message that carries one stored line to the broker, a flat JSON object that a
// subscriber's MQTT input parses without code of its own:
//   {"file":"20261218.CSV","record":17,"line":"2026/12/18,03:10:08,1,23,45,6,78",
//    "time":"2026-12-18T03:10:08+01:00"}
// "file" and "record" (counted from 1 in that file) are the key that names the line; a
// subscriber drops a message whose key it has seen. "line" is the record without its CR LF,
// byte for byte: a control character (DEL too) or a byte from 0x80 on is written as \u00XX with the
// byte's value, so the JSON stays valid UTF-8 and the bytes can be had back. "time" is left out
// when the record has no valid stamp.
std::string MakeForwardPayload(std::string_view strFile, std::uint64_t nRecord,
                               std::string_view strLine, const std::optional<std::string>& strTime);
