#pragma once
// A font collection of n faces for tests of the font loader: a collection
// header whose n entries all point at one copy of a single-face font, that
// font's table offsets moved past the header.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace fontcollection {

inline std::string make(const std::string& fontFile, uint32_t n) {
  std::ifstream in(fontFile, std::ios::binary);
  std::string font((std::istreambuf_iterator<char>(in)), {});
  auto put32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
  };
  auto get32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(font[at + i]);
    return v;
  };
  uint32_t header = (12 + 4 * n + 3) / 4 * 4;
  size_t tables = size_t(uint8_t(font[4])) << 8 | uint8_t(font[5]);
  for (size_t i = 0; i < tables; ++i) put32(font, 12 + i * 16 + 8, get32(12 + i * 16 + 8) + header);
  std::string b(header, '\0');
  b.replace(0, 4, "ttcf");
  put32(b, 4, 0x00010000);
  put32(b, 8, n);
  for (uint32_t i = 0; i < n; ++i) put32(b, 12 + 4 * i, header);
  return b + font;
}

}  // namespace fontcollection
