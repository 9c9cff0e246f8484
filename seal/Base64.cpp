/*
 * Turns bytes into padded base64 and back, three bytes to four characters through a 24-bit group
 * whose top bits hold the first byte.
 */
#include "seal/Base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of c, or -1; '=' gives -1 too, so DecodeBase64 refuses padding it has not
// counted.
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t nLeft = bytes.size() - i;
    std::uint32_t nGroup = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (nLeft > 1)
      nGroup |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    if (nLeft > 2)
      nGroup |= static_cast<std::uint8_t>(bytes[i + 2]);
    text += kAlphabet[(nGroup >> 18) & 63];
    text += kAlphabet[(nGroup >> 12) & 63];
    // A missing byte leaves zero bits and its character becomes '=': the single byte 0x4D gives
    // "TQ==".
    text += nLeft > 1 ? kAlphabet[(nGroup >> 6) & 63] : '=';
    text += nLeft > 2 ? kAlphabet[nGroup & 63] : '=';
  }
  return text;
}

bool DecodeBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0)
    return false;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool bLast = i + 4 == text.size();
    // Only the last group may be padded, by two at most. "TQ=x" counts one, but its '=' stands at
    // index 2, where ValueOf refuses it.
    const int nPad = bLast ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    std::uint32_t nGroup = 0;
    for (int j = 0; j < 4; ++j) {
      const int nValue = j >= 4 - nPad ? 0 : ValueOf(text[i + j]);
      // On this failure bytes still holds the groups decoded before.
      if (nValue < 0)
        return false;
      nGroup = (nGroup << 6) | static_cast<std::uint32_t>(nValue);
    }
    bytes += static_cast<char>((nGroup >> 16) & 0xFF);
    if (nPad < 2)
      bytes += static_cast<char>((nGroup >> 8) & 0xFF);
    if (nPad < 1)
      bytes += static_cast<char>(nGroup & 0xFF);
  }
  return true;
}
