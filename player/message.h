#pragma once
// Messages carry strings from the movie folder, the script and the command
// line. Escaped, none of them can add a line to a message or drive the
// terminal it is printed on.

#include <cstdio>
#include <string>
#include <string_view>

namespace player {

// `s` with newline, CR, tab and every other byte below 0x20 or 0x7f written
// as an escape (\n, \r, \t, \xNN).
inline std::string oneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char b[5];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace player
