#pragma once
// What the player accepts of a movie folder's pictures, drawings and fonts:
// the formats and parts it needs, checked on the bytes read before any
// library sees them. Each check returns "" for bytes inside the profile, or
// the end of a one-line error: "refused (...)" or "damaged (...)".

#include <cstddef>
#include <string>
#include <string_view>

namespace player::render {

enum class PictureFormat { Other, Png, Jpeg };
// By the first bytes, whatever the file is called.
PictureFormat pictureFormat(std::string_view bytes);

// Progressive JPEGs have about ten scans; a decoder works over the whole
// picture once per scan.
constexpr int kMaxJpegScans = 32;
std::string pictureOutsideProfile(std::string_view bytes);

// Drawings: plain shapes, groups and gradients, in plain XML.
constexpr size_t kMaxDrawingElements = 4096;
constexpr size_t kMaxDrawingDepth = 16;
constexpr size_t kMaxGradientStops = 64;
constexpr size_t kMaxPathData = 256 * 1024;  // a file's `d` and `points` together
constexpr size_t kMaxAttributeValue = 1024;  // any other attribute's
std::string drawingOutsideProfile(std::string_view svg);

// Fonts: TrueType or OpenType outlines; a collection of a few faces, each so.
// Registering a collection costs time for every face it holds (hundreds of
// thousands fit in a file), so few are allowed.
constexpr long kMaxFaces = 4;
std::string fontOutsideProfile(std::string_view font);

}  // namespace player::render
