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

// A string from the movie as a message quotes it: escaped as oneLine does,
// and cut to about kExcerptChars characters, marked "...", so a string of
// megabytes still gives a short line. Never cut inside an escape or inside a
// UTF-8 sequence.
constexpr size_t kExcerptChars = 80;

inline std::string excerpt(std::string_view s) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (chars == kExcerptChars) return out + "...";
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = 1;
    if (c >= 0xc0) len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;  // a character's continuation bytes go with it
    while (len > 1 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xc0) == 0x80) {
      out += s[i++];
      --len;
    }
    out += oneLine(s.substr(i, 1));
    ++chars;
  }
  return out;
}

}  // namespace player
