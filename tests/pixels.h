#pragma once
// Reading back what Cairo drew, for the tests that check chosen pixels.

#include <cairo.h>

#include <cstddef>
#include <cstdint>

namespace pixels {

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
  int luma() const { return (r * 299 + g * 587 + b * 114) / 1000; }
};

// Pixel (x, y) of a flushed 32-bit image surface.
inline Rgb pixelAt(cairo_surface_t* s, int x, int y) {
  auto* row = cairo_image_surface_get_data(s) + static_cast<size_t>(y) * cairo_image_surface_get_stride(s);
  uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
  return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}

// An image surface the test owns.
struct Image {
  cairo_surface_t* s;
  Image(int w, int h, cairo_format_t f = CAIRO_FORMAT_RGB24) : s(cairo_image_surface_create(f, w, h)) {}
  ~Image() { cairo_surface_destroy(s); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Rgb at(int x, int y) const {
    cairo_surface_flush(s);
    return pixelAt(s, x, y);
  }
};

}  // namespace pixels
