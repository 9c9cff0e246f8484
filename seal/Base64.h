#pragma once

#include <string>
#include <string_view>

// Standard base64 with padding, as minisign writes its keys and signatures.
std::string EncodeBase64(std::string_view bytes);
// false for anything but whole groups of the standard alphabet.
bool DecodeBase64(std::string_view text, std::string& bytes);
