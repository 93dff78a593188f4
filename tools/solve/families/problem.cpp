/*
 * Turns raw text into printable form, for messages in quote_token and for JSON output in
 * json_string.
 */
#include "solve/families/problem.hpp"

namespace moddet::solve {

std::string quote_token(std::string_view tok) {
  constexpr std::size_t kShown = 24;
  std::string q = "'";
  for (std::size_t i = 0; i < tok.size() && i < kShown; ++i) {
    // Unsigned, because where char is signed a byte from 0x80 up would be negative and index
    // outside kHex.
    const unsigned char c = static_cast<unsigned char>(tok[i]);
    if (c < 0x20 || c >= 0x7f) {  // control bytes and bytes of no ASCII character
      constexpr char kHex[] = "0123456789abcdef";
      q += "\\x";
      q += kHex[c >> 4];
      q += kHex[c & 15];
    } else {
      q += static_cast<char>(c);
    }
  }
  if (tok.size() > kShown) q += "...";
  return q + "'";
}

std::string json_string(std::string_view v) {
  std::string s = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      s += "\\u00";
      s += kHex[(c >> 4) & 15];
      s += kHex[c & 15];
    } else {
      s += c;
    }
  }
  return s + "\"";
}

}  // namespace moddet::solve
