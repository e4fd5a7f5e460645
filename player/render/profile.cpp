// The profile of pictures, drawings and fonts, checked on their bytes. Each
// check is one pass over the file with bounded state: a hostile file costs
// no more to refuse than to read.
#include "player/render/profile.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "player/message.h"

namespace player::render {

namespace {

uint8_t byteAt(std::string_view b, size_t at) { return static_cast<uint8_t>(b[at]); }
uint32_t u16At(std::string_view b, size_t at) { return uint32_t(byteAt(b, at)) << 8 | byteAt(b, at + 1); }
uint32_t u32At(std::string_view b, size_t at) { return u16At(b, at) << 16 | u16At(b, at + 2); }

bool startsWith(std::string_view b, size_t at, std::string_view what) {
  return b.size() >= at && b.substr(at, what.size()) == what;
}

// ---- Pictures ----

// The scans of a JPEG, counted along its marker structure as a decoder
// reads it: segments by their lengths, entropy-coded data up to the next
// marker, bytes between segments skipped. Stops counting past `limit`.
int jpegScans(std::string_view b, int limit) {
  size_t at = 2, n = b.size();
  int scans = 0;
  while (at < n && scans <= limit) {
    at = b.find('\xFF', at);  // past stray bytes, as the decoder looks for the next marker
    if (at == std::string_view::npos) break;
    while (at < n && byteAt(b, at) == 0xFF) ++at;  // fill bytes
    if (at >= n) break;
    uint8_t code = byteAt(b, at++);
    if (code == 0xD9) break;                                  // end of image
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;  // no length
    if (at + 2 > n) break;
    size_t length = u16At(b, at);
    if (length < 2) break;
    at += length;
    if (code != 0xDA) continue;
    ++scans;
    // Entropy-coded data: an 0xFF in it is followed by 0x00 (a data byte)
    // or a restart marker; anything else ends the scan.
    while ((at = b.find('\xFF', std::min(at, n))) != std::string_view::npos) {
      size_t next = at + 1;
      while (next < n && byteAt(b, next) == 0xFF) ++next;
      if (next < n && (byteAt(b, next) == 0x00 || (byteAt(b, next) >= 0xD0 && byteAt(b, next) <= 0xD7))) {
        at = next + 1;
        continue;
      }
      break;
    }
  }
  return scans;
}

// ---- Drawings ----

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool oneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// What the movie's own drawings use, and the plain shapes and groups beside them.
bool allowedElement(std::string_view name) {
  return oneOf(name, {"svg", "g", "defs", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon",
                      "linearGradient", "radialGradient", "stop"});
}

bool isGradient(std::string_view name) { return name == "linearGradient" || name == "radialGradient"; }

// Geometry, gradients and the presentation attributes of shapes. Not here:
// style (a style sheet language of its own), class, href, filter, mask,
// clip-path, markers, dashes (a dash of a hair's width makes millions of
// them), blend modes, fonts.
bool allowedAttribute(std::string_view name) {
  return oneOf(name, {"id", "version", "viewBox", "preserveAspectRatio", "x", "y", "width", "height", "rx", "ry",
                      "cx", "cy", "r", "fx", "fy", "fr", "x1", "y1", "x2", "y2", "d", "points", "transform",
                      "gradientUnits", "gradientTransform", "spreadMethod", "offset", "stop-color", "stop-opacity",
                      "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity",
                      "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "opacity", "color", "display",
                      "visibility", "shape-rendering", "vector-effect"});
}

// A name from the file as a message shows it: short, one line.
std::string shown(std::string_view s) {
  constexpr size_t kShown = 32;
  if (s.size() <= kShown) return oneLine(s);
  size_t cut = kShown;
  while (cut > 0 && (byteAt(s, cut) & 0xC0) == 0x80) --cut;  // whole characters
  return oneLine(s.substr(0, cut)) + "...";
}

std::string refused(const std::string& what) { return "refused (" + what + "; drawings are plain shapes only)"; }

std::string damaged(size_t at) { return "damaged (not well-formed XML at byte " + std::to_string(at) + ")"; }

// `lower` is lower-case letters only: setting one bit matches their capitals
// and nothing else.
bool equalNoCase(std::string_view a, std::string_view lower) {
  return a.size() == lower.size() &&
         std::equal(a.begin(), a.end(), lower.begin(), [](char x, char y) { return char(x | 0x20) == y; });
}

// Whether `s` holds `word` + `mark`, the word in any case: found by the
// mark, which is rare, so a long file costs one fast search.
bool holdsWordBefore(std::string_view s, std::string_view lowerWord, char mark) {
  for (size_t at = s.find(mark, lowerWord.size()); at != std::string_view::npos; at = s.find(mark, at + 1))
    if (equalNoCase(s.substr(at - lowerWord.size(), lowerWord.size()), lowerWord)) return true;
  return false;
}

// An attribute value with the five XML escapes replaced; any other
// reference (characters by number, entities) is refused, so no value can
// spell what the checks look for in a way they do not see.
bool unescape(std::string_view raw, std::string& out, std::string& why) {
  out.clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    static constexpr std::pair<std::string_view, char> kEscapes[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool known = false;
    for (auto [name, ch] : kEscapes)
      if (startsWith(raw, i, name)) {
        out += ch;
        i += name.size() - 1;
        known = true;
        break;
      }
    if (!known) {
      why = startsWith(raw, i, "&#") ? "holds a character reference" : "holds an entity reference";
      return false;
    }
  }
  return true;
}

// Paint may name a gradient of this file (url(#id)), nothing else.
bool referencesOnlyInside(std::string_view v) {
  for (size_t at = v.find('(', 3); at != std::string_view::npos; at = v.find('(', at + 1)) {
    if (!equalNoCase(v.substr(at - 3, 3), "url")) continue;
    size_t q = at + 1;
    while (q < v.size() && isSpace(v[q])) ++q;
    if (q < v.size() && (v[q] == '"' || v[q] == '\'')) ++q;
    if (q >= v.size() || v[q] != '#') return false;
  }
  return true;
}

struct OpenElement {
  std::string_view name;
  size_t stops = 0;
};

// One element's attributes, from just after its name; `at` ends past the
// tag. Returns "" or what is wrong; `empty` for a tag closed by "/>".
std::string scanAttributes(std::string_view s, size_t& at, size_t& pathData, bool& empty) {
  constexpr size_t kMaxAttributes = 64;
  std::vector<std::string_view> seen;
  std::string value, why;
  for (;;) {
    size_t gap = at;
    while (at < s.size() && isSpace(s[at])) ++at;
    if (at >= s.size()) return damaged(at);
    if (s[at] == '>' || startsWith(s, at, "/>")) {
      empty = s[at] == '/';
      at += empty ? 2 : 1;
      return "";
    }
    if (at == gap) return damaged(at);
    size_t nameAt = at;
    while (at < s.size() && !isSpace(s[at]) && s[at] != '=' && s[at] != '>' && s[at] != '/') ++at;
    std::string_view name = s.substr(nameAt, at - nameAt);
    while (at < s.size() && isSpace(s[at])) ++at;
    if (name.empty() || at >= s.size() || s[at] != '=') return damaged(at);
    ++at;
    while (at < s.size() && isSpace(s[at])) ++at;
    if (at >= s.size() || (s[at] != '"' && s[at] != '\'')) return damaged(at);
    size_t close = s.find(s[at], at + 1);
    if (close == std::string_view::npos) return damaged(at);
    std::string_view raw = s.substr(at + 1, close - at - 1);
    if (raw.find('<') != std::string_view::npos) return damaged(at);
    at = close + 1;

    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return damaged(nameAt);
    if (seen.size() == kMaxAttributes)
      return refused("an element of more than " + std::to_string(kMaxAttributes) + " attributes");
    seen.push_back(name);
    bool declaration = name == "xmlns" || startsWith(name, 0, "xmlns:");  // names no file: harmless
    if (!declaration && !allowedAttribute(name)) return refused("holds the attribute '" + shown(name) + "'");
    if (name == "d" || name == "points") {
      pathData += raw.size();
      if (pathData > kMaxPathData)
        return refused("more than " + std::to_string(kMaxPathData / 1024) + " KiB of path data");
    } else if (raw.size() > kMaxAttributeValue) {
      return refused("holds an attribute value longer than " + std::to_string(kMaxAttributeValue) + " bytes");
    }
    // Values are read as style sheet text, where a backslash escapes.
    if (raw.find('\\') != std::string_view::npos) return refused("holds an escape");
    std::string_view plain = raw;
    if (raw.find('&') != std::string_view::npos) {
      if (!unescape(raw, value, why)) return refused(why);
      plain = value;
    }
    if (!declaration && !referencesOnlyInside(plain)) return refused("holds a reference to outside the drawing");
  }
}

// ---- Fonts ----

std::string faceOutsideProfile(std::string_view b, uint32_t at) {
  static const std::string kTruncated = "damaged (truncated)";
  if (at > b.size() || b.size() - at < 12) return kTruncated;
  uint32_t version = u32At(b, at);
  if (version != 0x00010000 && !startsWith(b, at, "OTTO") && !startsWith(b, at, "true"))
    return "refused (not a TrueType or OpenType font)";
  size_t tables = u16At(b, at + 4);
  if (b.size() - at - 12 < tables * 16) return kTruncated;
  bool outlines = false;
  for (size_t i = 0; i < tables; ++i) {
    size_t rec = at + 12 + i * 16;
    std::string_view tag = b.substr(rec, 4);
    if (uint64_t(u32At(b, rec + 8)) + u32At(b, rec + 12) > b.size()) return kTruncated;
    // Glyphs as pictures: colour layers, bitmaps, embedded PNG or SVG. Each
    // is drawn at a size the font chooses, whatever size the text asks.
    if (oneOf(tag, {"sbix", "CBDT", "CBLC", "EBDT", "EBLC", "bdat", "bloc", "COLR", "SVG "}))
      return "refused (holds glyph pictures, a '" + std::string(tag) + "' table; fonts are outlines only)";
    outlines = outlines || oneOf(tag, {"glyf", "CFF ", "CFF2"});
  }
  if (!outlines) return "refused (no outline glyphs: no 'glyf' or 'CFF ' table)";
  return "";
}

}  // namespace

PictureFormat pictureFormat(std::string_view b) {
  if (startsWith(b, 0, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
  if (startsWith(b, 0, "\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  return PictureFormat::Other;
}

std::string pictureOutsideProfile(std::string_view b) {
  switch (pictureFormat(b)) {
    case PictureFormat::Png:
      return "";
    case PictureFormat::Jpeg:
      if (jpegScans(b, kMaxJpegScans) > kMaxJpegScans)
        return "refused (a JPEG of more than " + std::to_string(kMaxJpegScans) + " scans)";
      return "";
    case PictureFormat::Other:
      break;
  }
  return "refused (not a PNG or JPEG picture)";
}

std::string drawingOutsideProfile(std::string_view s) {
  // Said first, by name: the way a drawing would carry a picture.
  if (holdsWordBefore(s, "data", ':')) return refused("holds a data: address");
  size_t at = startsWith(s, 0, "\xEF\xBB\xBF") ? 3 : 0;
  if (startsWith(s, at, "<?xml") && at + 5 < s.size() && (isSpace(s[at + 5]) || s[at + 5] == '?')) {
    size_t end = s.find("?>", at);
    if (end == std::string_view::npos) return damaged(at);
    at = end + 2;
  }
  std::vector<OpenElement> open;
  size_t elements = 0, pathData = 0;
  bool rootDone = false;
  for (;;) {
    size_t lt = s.find('<', at);
    for (size_t k = at; k < std::min(lt, s.size()); ++k)
      if (!isSpace(s[k])) return open.empty() ? damaged(k) : refused("holds text");
    if (lt == std::string_view::npos) break;
    at = lt;
    if (startsWith(s, at, "<!--")) {
      size_t end = s.find("-->", at + 4);
      if (end == std::string_view::npos) return damaged(at);
      at = end + 3;
      continue;
    }
    if (startsWith(s, at, "<![CDATA[")) return refused("holds a CDATA section");
    if (startsWith(s, at, "<!")) return refused("holds a document type");
    if (startsWith(s, at, "<?")) return refused("holds a processing instruction");
    bool closing = startsWith(s, at, "</");
    size_t nameAt = at + (closing ? 2 : 1), end = nameAt;
    while (end < s.size() && !isSpace(s[end]) && s[end] != '/' && s[end] != '>') ++end;
    std::string_view name = s.substr(nameAt, end - nameAt);
    at = end;
    if (closing) {
      while (at < s.size() && isSpace(s[at])) ++at;
      if (open.empty() || open.back().name != name || at >= s.size() || s[at] != '>') return damaged(nameAt);
      ++at;
      open.pop_back();
      rootDone = open.empty();
      continue;
    }
    if (name.empty() || rootDone) return damaged(nameAt);
    if (!allowedElement(name)) return refused("holds a <" + shown(name) + "> element");
    if ((name == "svg") != open.empty())
      return open.empty() ? damaged(nameAt) : refused("holds an <svg> element inside the drawing");
    if (++elements > kMaxDrawingElements)
      return refused("more than " + std::to_string(kMaxDrawingElements) + " elements");
    if (open.size() == kMaxDrawingDepth)
      return refused("elements nested deeper than " + std::to_string(kMaxDrawingDepth));
    if (name == "stop" && isGradient(open.back().name) && ++open.back().stops > kMaxGradientStops)
      return refused("a gradient of more than " + std::to_string(kMaxGradientStops) + " stops");
    bool empty = false;
    if (std::string why = scanAttributes(s, at, pathData, empty); !why.empty()) return why;
    if (!empty) open.push_back({name});
    rootDone = open.empty();
  }
  if (!open.empty()) return "damaged (ends inside <" + shown(open.back().name) + ">)";
  if (!rootDone) return "damaged (no <svg> element)";
  return "";
}

std::string fontOutsideProfile(std::string_view b) {
  if (b.size() < 12) return "damaged (not a font file)";
  if (!startsWith(b, 0, "ttcf")) return faceOutsideProfile(b, 0);
  uint32_t faces = u32At(b, 8);
  if (faces > kMaxFaces)
    return "refused (" + std::to_string(faces) + " faces; at most " + std::to_string(kMaxFaces) + ")";
  if (faces == 0) return "damaged (a collection of no faces)";
  if (b.size() < 12 + 4 * size_t(faces)) return "damaged (truncated)";
  for (uint32_t i = 0; i < faces; ++i)
    if (std::string why = faceOutsideProfile(b, u32At(b, 12 + 4 * i)); !why.empty()) return why;
  return "";
}

}  // namespace player::render
