/*
 * Loads a movie from its folder: the JSON files under movie/ are parsed into one Movie, with each
 * value checked against fixed limits, and then every font, drawing, sound and picture file they
 * name is opened beneath the folder and recorded for later reading. Every file is opened through
 * one folder descriptor, with openat2 or, where the kernel cannot do it, a walk by hand, so no
 * name or link reaches outside the folder. parseMovieJson first builds each tree through
 * LimitedTree, which shares one value count across all the files, and then reads the sections into
 * the Movie; parseCharacter and lifeOf build the characters and their timelines. Every error is a
 * LoadError whose message starts with the file's name, and strings taken from the files pass
 * through excerpt.
 */
#include "player/movie.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <nlohmann/json.hpp>

#include "player/display.h"
#include "player/message.h"

namespace player {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Accepts only #RRGGBB, with hex digits of either case. "#ff8000" gives 15*16+15 = 255, then
// 8*16+0 = 128, then 0. Any other length, a missing '#' or a non-hex digit throws, quoting the
// text cut by excerpt.
Color Color::parse(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') throw LoadError("bad colour '" + excerpt(hex) + "'");
  auto nib = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw LoadError("bad colour '" + excerpt(hex) + "'");
  };
  // byte(i) combines the digits at i and i+1, high nibble first, so the offsets 1, 3 and 5 take
  // the three pairs in order.
  auto byte = [&](int i) { return static_cast<uint8_t>(nib(hex[i]) * 16 + nib(hex[i + 1])); };
  return {byte(1), byte(3), byte(5)};
}

// Orders lives by depth, then by first frame. parseCharacter calls it once all of a clip's lives
// are read, and the indices livesOn returns refer to this order.
void Timeline::index() {
  std::sort(lives.begin(), lives.end(), [](const Life& a, const Life& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.from < b.from;
  });
}

// A linear scan that collects the indices of lives whose inclusive range from..to holds the frame.
// After index() they come out lowest depth first; the result is empty when no life covers the
// frame.
std::vector<int> Timeline::livesOn(int frame) const {
  std::vector<int> here;
  for (size_t i = 0; i < lives.size(); ++i)
    if (lives[i].from <= frame && frame <= lives[i].to) here.push_back(static_cast<int>(i));
  return here;
}

namespace {
double lerp(double a, double b, double t) { return a + (b - a) * t; }
}  // namespace

// Needs at least one key, sorted by f, which lifeOf guarantees. Without tween, past the last key,
// or exactly on a key, the result is that key's own placement.
Placement Life::at(int frame) const {
  // The last key at or before the frame (the first key before them all).
  auto next = std::upper_bound(keys.begin() + 1, keys.end(), frame,
                               [](int f, const KeyFrame& k) { return f < k.f; });
  // Because the search starts at the second key, next-1 is at worst the first key, so a frame
  // before every key still gets keys[0]. Example: with keys at 1, 10 and 20 and frame 15,
  // upper_bound stops at 20 and a is the key at 10.
  const KeyFrame& a = *(next - 1);
  Placement p = a.place;
  // b.f lies above frame and a.f at or below it, so the span divided by below is never zero.
  if (tween && next != keys.end() && frame > a.f) {
    const KeyFrame& b = *next;
    // In doubles: keys may lie anywhere an int reaches.
    double t = (double(frame) - double(a.f)) / (double(b.f) - double(a.f));
    // Ease bends t, and the earlier key's ease is the one used. With ease 2 and frame 15 between
    // keys 10 and 20, t = 0.5 becomes 1 - 0.5^2 = 0.75; ease 1 leaves the motion linear.
    if (a.ease != 1.0) t = 1.0 - std::pow(1.0 - t, a.ease);
    p.x = lerp(a.place.x, b.place.x, t);
    p.y = lerp(a.place.y, b.place.y, t);
    p.scaleX = lerp(a.place.scaleX, b.place.scaleX, t);
    p.scaleY = lerp(a.place.scaleY, b.place.scaleY, t);
    p.rotation = lerp(a.place.rotation, b.place.rotation, t);
    p.skew = lerp(a.place.skew, b.place.skew, t);
    // Only alpha is rounded back to an int, and halves round away from zero: going from 255 to 0
    // at t = 0.5 gives 127.5, which becomes 128.
    p.alpha = static_cast<int>(std::lround(lerp(a.place.alpha, b.place.alpha, t)));
  }
  return p;
}

// Returns nullptr when no character has this id.
const CharacterDef* Movie::character(int id) const {
  auto it = characters.find(id);
  return it == characters.end() ? nullptr : &it->second;
}

// The first binding for the character wins. An empty string means no class is bound.
std::string Movie::classFor(int ch) const {
  for (auto& b : bindings)
    if (b.character == ch) return b.className;
  return {};
}

// Reverse lookup by class name. The first match wins, and -1 means the class is unbound.
int Movie::characterFor(const std::string& cls) const {
  for (auto& b : bindings)
    if (b.className == cls) return b.character;
  return -1;
}

namespace {

// The shift by 20 divides by 1048576 and drops the remainder, so the limit is shown in whole MiB,
// rounded down.
std::string tooLarge(uint64_t maxBytes) {
  return "larger than " + std::to_string(maxBytes >> 20) + " MiB";
}

// Whole numbers must fit their field: converting a fraction or an
// out-of-range value would be undefined, so such a value is damage.
template <class T>
T whole(const json& j) {
  // Unsigned JSON numbers are checked first because they may exceed int64_t; a value above T's
  // maximum is refused.
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) throw LoadError("number out of range");
    return static_cast<T>(u);
  }
  // Signed values are compared as int64_t. For an unsigned T the minimum is 0, so -1 read as
  // uint32_t is refused.
  if (j.is_number_integer()) {
    auto i = j.get<int64_t>();
    if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        i > static_cast<int64_t>(std::numeric_limits<T>::max()))
      throw LoadError("number out of range");
    return static_cast<T>(i);
  }
  if (!j.is_number_float()) throw LoadError("expected a whole number");
  // A float such as 3.0 is accepted as 3, while 3.5, or 1e20 read as int, fails. Because the test
  // is negated, a NaN fails it too.
  double d = j.get<double>();
  if (!(d == std::floor(d) && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
        d <= static_cast<double>(std::numeric_limits<T>::max())))
    throw LoadError("expected a whole number in range");
  return static_cast<T>(d);
}

// A missing key gives the fallback unchecked, while a present key must pass whole<T>. A j that is
// not an object throws rather than quietly defaulting.
template <class T>
T wholeOr(const json& j, const char* key, T fallback) {
  if (!j.is_object()) throw LoadError("expected an object");
  auto it = j.find(key);
  return it == j.end() ? fallback : whole<T>(*it);
}

// %g keeps numbers in messages short, for example 1e+06 rather than 1000000.000000.
std::string shown(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}

// A number within the bounds the player works in; past them, or not finite,
// it is damage.
double bounded(const json& j, const char* key, double lo, double hi) {
  // Integers are accepted as well and are converted to double.
  if (!j.is_number()) throw LoadError(std::string(key) + ": expected a number");
  double v = j.get<double>();
  if (!(v >= lo && v <= hi))
    throw LoadError(std::string(key) + " " + shown(v) + " out of range (" + shown(lo) + " to " + shown(hi) + ")");
  return v;
}

// As with wholeOr, a missing key gives the fallback without checking it against lo and hi.
double boundedOr(const json& j, const char* key, double fallback, double lo, double hi) {
  if (!j.is_object()) throw LoadError("expected an object");
  auto it = j.find(key);
  return it == j.end() ? fallback : bounded(*it, key, lo, hi);
}

// A string of at most maxBytes: every instance may show it, so its size is
// bounded where it is read.
std::string stringOf(const json& j, const char* what, size_t maxBytes) {
  if (!j.is_string()) throw LoadError(std::string(what) + ": expected a string");
  // get_ref gives a reference to the stored string, so the size check comes before any copy, and
  // only a string within maxBytes is copied at the return.
  const auto& str = j.get_ref<const std::string&>();
  if (str.size() > maxBytes) throw LoadError(std::string(what) + " longer than " + std::to_string(maxBytes) + " bytes");
  return str;
}

std::string stringOr(const json& j, const char* key, const std::string& fallback, size_t maxBytes) {
  if (!j.is_object()) throw LoadError("expected an object");
  auto it = j.find(key);
  return it == j.end() ? fallback : stringOf(*it, key, maxBytes);
}

// Every file path in the movie is read through here, bounded in length; where the path may lead is
// checked later, in loadMovieDefinitions.
std::string pathOf(const json& j) { return stringOf(j, "file", kMaxPathBytes); }

// A key the loader does not know is refused: misspelt, it would silently
// leave its field at the default.
void onlyKeys(const json& j, std::initializer_list<const char*> known, const std::string& what,
              std::initializer_list<const char*> more = {}) {
  // A key in either list is allowed; `more` lets a caller add a shared set such as kPlacementKeys.
  // The unknown key comes from the file, so it is quoted through excerpt.
  if (!j.is_object()) throw LoadError(what + ": expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    auto is = [&](const char* n) { return k == n; };
    if (std::none_of(known.begin(), known.end(), is) && std::none_of(more.begin(), more.end(), is))
      throw LoadError("unknown key \"" + excerpt(k) + "\" in " + what);
  }
}

// The placement fields a life, a key frame or a button record may carry; placementOf reads exactly
// these names.
constexpr std::initializer_list<const char*> kPlacementKeys = {"x", "y", "sx", "sy", "rot", "skew", "alpha"};

// Takes exactly four numbers. The position may be negative; the width and height may not.
Rect rectOf(const json& j) {
  if (!j.is_array() || j.size() != 4) throw LoadError("bounds must be [x, y, w, h]");
  return {bounded(j[0], "bounds x", -kMaxCoord, kMaxCoord), bounded(j[1], "bounds y", -kMaxCoord, kMaxCoord),
          bounded(j[2], "bounds width", 0, kMaxCoord), bounded(j[3], "bounds height", 0, kMaxCoord)};
}

// Reads the transform fields of a key, keeping the earlier key's values for
// those it leaves out.
Placement placementOf(const json& j, Placement p = {}) {
  // Each field falls back to p's value, so a key inherits whatever it leaves out. A first key {x:
  // 10} followed by {y: 5} gives the second key x 10 and y 5.
  p.x = boundedOr(j, "x", p.x, -kMaxCoord, kMaxCoord);
  p.y = boundedOr(j, "y", p.y, -kMaxCoord, kMaxCoord);
  p.scaleX = boundedOr(j, "sx", p.scaleX, -kMaxScale, kMaxScale);
  p.scaleY = boundedOr(j, "sy", p.scaleY, -kMaxScale, kMaxScale);
  p.rotation = boundedOr(j, "rot", p.rotation, -kMaxRotation, kMaxRotation);
  p.skew = boundedOr(j, "skew", p.skew, -kMaxSkew, kMaxSkew);
  p.alpha = wholeOr(j, "alpha", p.alpha);
  // alpha is read as an int and then held to the narrower range 0..256 here.
  if (p.alpha < 0 || p.alpha > 256) throw LoadError("alpha must be 0 to 256");
  return p;
}

// ORs each named state's bit into a mask. Repeated names do no harm and an empty array gives 0. A
// non-string element throws the library's type error, which parseMovieJson reports as damage.
unsigned statesOf(const json& j) {
  unsigned s = 0;
  for (auto& v : j) {
    std::string n = v.get<std::string>();
    if (n == "up") s |= SimpleButton::Up;
    else if (n == "over") s |= SimpleButton::Over;
    else if (n == "down") s |= SimpleButton::Down;
    else if (n == "hit") s |= SimpleButton::Hit;
    else throw LoadError("unknown button state '" + excerpt(n) + "'");
  }
  return s;
}

// Builds one life of a clip with `frames` frames, checking as it reads, and names `owner` in its
// errors. A life either has keys, and then placement fields beside them are refused, or carries
// one placement inline that becomes its only key.
Life lifeOf(Movie& m, const json& j, int frames, const std::string& owner) {
  // A life with key frames takes its placement from them alone.
  if (j.is_object() && j.contains("keys"))
    onlyKeys(j, {"depth", "char", "from", "to", "name", "clipDepth", "tween", "keys"}, "a life of " + owner);
  else
    onlyKeys(j, {"depth", "char", "from", "to", "name", "clipDepth", "tween"}, "a life of " + owner, kPlacementKeys);
  Life life;
  // Ids come from a counter on the Movie, so they differ across every clip and every file. An id
  // is used up even when this life is then refused.
  life.id = m.nextLifeId++;
  life.depth = whole<int>(j.at("depth"));
  life.character = whole<int>(j.at("char"));
  life.from = wholeOr(j, "from", 1);
  // from defaults to 1 and to defaults to from, so a life that gives only from lasts one frame.
  life.to = wholeOr(j, "to", life.from);
  if (life.depth <= 0 || life.depth > kMaxDepth)
    throw LoadError("depth " + std::to_string(life.depth) + " out of range (1 to " + std::to_string(kMaxDepth) + ")");
  // Frames are numbered from 1 and the range is inclusive; it must lie within the clip's frame
  // count.
  if (life.from < 1 || life.to < life.from || life.to > frames) throw LoadError("life frames out of range");
  life.name = stringOr(j, "name", "", kMaxNameBytes);
  life.clipDepth = wholeOr(j, "clipDepth", 0);
  // A clipDepth of 0 means no clipping; any other value must lie above the life's own depth.
  if (life.clipDepth != 0 && (life.clipDepth <= life.depth || life.clipDepth > kMaxDepth))
    throw LoadError("clipDepth " + std::to_string(life.clipDepth) + " out of range (above the depth, at most " +
                    std::to_string(kMaxDepth) + ")");
  // value() throws a type error for a non-bool, which the caller reports as damage.
  life.tween = j.value("tween", false);
  Placement prev;
  if (j.contains("keys")) {
    const json& keys = j["keys"];
    // The count is checked before reserve, so a huge array cannot force a huge allocation.
    if (keys.size() > kMaxKeys) throw LoadError(owner + ": a life of more than " + std::to_string(kMaxKeys) + " key frames");
    life.keys.reserve(keys.size());
    for (auto& k : keys) {
      onlyKeys(k, {"f", "ease"}, "a key frame of " + owner, kPlacementKeys);
      // prev carries forward in file order, not in f order, so each key inherits from the key
      // written before it; sorting comes afterwards.
      prev = placementOf(k, prev);
      // A key without f sits at life.from, and ease defaults to 1, which is linear.
      life.keys.push_back({wholeOr(k, "f", life.from), prev, boundedOr(k, "ease", 1.0, kMinEase, kMaxEase)});
    }
  } else {
    life.keys.push_back({life.from, placementOf(j), 1.0});
  }
  // An empty keys array still leaves one key, the default placement at from, because Life::at
  // needs at least one.
  if (life.keys.empty()) life.keys.push_back({life.from, Placement{}, 1.0});
  // Life::at searches the keys by f, so they must be ascending.
  std::sort(life.keys.begin(), life.keys.end(), [](const KeyFrame& a, const KeyFrame& b) { return a.f < b.f; });
  return life;
}

// Reads one character definition and stores it under its id, recording the file it came from. Each
// type adds its own keys to the common ones through keys(), and every number is bounded. An id
// already defined, in this file or an earlier one, fails the load.
void parseCharacter(Movie& m, const json& j, const std::string& source) {
  CharacterDef c;
  c.id = whole<int>(j.at("id"));
  c.source = source;
  c.symbol = stringOr(j, "symbol", "", kMaxNameBytes);
  std::string type = j.at("type").get<std::string>();
  // Names the character in every message, with its symbol cut by excerpt.
  std::string what = "character " + std::to_string(c.id) + (c.symbol.empty() ? "" : " (" + excerpt(c.symbol) + ")");
  auto keys = [&](std::initializer_list<const char*> own) { onlyKeys(j, {"id", "symbol", "type", "bounds"}, what, own); };
  // Bounds are accepted for every type; loadMovieDefinitions uses a drawing's bounds as the box it
  // is loaded into.
  if (j.contains("bounds")) c.bounds = rectOf(j["bounds"]);
  if (type == "drawing") {
    keys({"file"});
    c.kind = CharKind::Drawing;
    c.file = pathOf(j.at("file"));
  } else if (type == "rect") {
    keys({"fill", "fillAlpha", "radius", "stroke", "strokeWidth"});
    c.kind = CharKind::Rect;
    // A missing fill is black; a fill that is not a string throws a type error.
    c.fill = Color::parse(j.value("fill", "#000000"));
    c.fillAlpha = boundedOr(j, "fillAlpha", 1.0, 0, 1);
    c.radius = boundedOr(j, "radius", 0.0, 0, kMaxCoord);
    // stroke has no default here: when it is absent, c.stroke keeps CharacterDef's own value.
    if (j.contains("stroke")) c.stroke = Color::parse(j["stroke"].get<std::string>());
    c.strokeWidth = boundedOr(j, "strokeWidth", 1.0, 0, kMaxStrokeWidth);
  } else if (type == "bitmap") {
    keys({"picture"});
    c.kind = CharKind::Bitmap;
    // Only the picture id is read here; it is not looked up.
    c.picture = whole<int>(j.at("picture"));
  } else if (type == "text") {
    keys({"font", "size", "color", "overColor", "bold", "align", "wrap", "leading", "letterSpacing", "text", "links"});
    c.kind = CharKind::Text;
    TextStyle& s = c.style;
    s.font = whole<int>(j.at("font"));
    s.size = boundedOr(j, "size", 12.0, kMinFontSize, kMaxFontSize);
    s.color = Color::parse(j.value("color", "#000000"));
    // overColor falls back to color, and then to black.
    s.overColor = Color::parse(j.value("overColor", j.value("color", "#000000")));
    s.bold = j.value("bold", false);
    s.align = stringOr(j, "align", "left", kMaxNameBytes);
    // align is kept as text, and only these four words pass.
    if (s.align != "left" && s.align != "center" && s.align != "right" && s.align != "justify")
      throw LoadError(what + ": align must be left, center, right or justify");
    s.wrap = j.value("wrap", false);
    s.leading = boundedOr(j, "leading", 2.0, -kMaxLeading, kMaxLeading);
    s.letterSpacing = boundedOr(j, "letterSpacing", 0.0, -kMaxLeading, kMaxLeading);
    c.text = stringOr(j, "text", "", kMaxTextBytes);
    // Each link is a bounded string, and links are kept in file order.
    if (j.contains("links"))
      for (auto& l : j["links"]) c.links.push_back(stringOf(l, "link", kMaxLinkBytes));
  } else if (type == "button") {
    keys({"records"});
    c.kind = CharKind::Button;
    // Placement fields sit directly on each record; a record's depth must lie in 1..kMaxDepth.
    for (auto& r : j.at("records")) {
      onlyKeys(r, {"char", "depth", "states"}, "a record of " + what, kPlacementKeys);
      ButtonRecord br;
      br.character = whole<int>(r.at("char"));
      br.depth = wholeOr(r, "depth", 1);
      if (br.depth < 1 || br.depth > kMaxDepth)
        throw LoadError("depth " + std::to_string(br.depth) + " out of range (1 to " + std::to_string(kMaxDepth) + ")");
      br.states = statesOf(r.at("states"));
      br.place = placementOf(r);
      c.records.push_back(br);
    }
    // Records are kept ordered by depth.
    std::sort(c.records.begin(), c.records.end(),
              [](const ButtonRecord& a, const ButtonRecord& b) { return a.depth < b.depth; });
  } else if (type == "clip") {
    keys({"frames", "lives", "labels", "sounds"});
    c.kind = CharKind::Clip;
    Timeline& t = c.timeline;
    t.frames = wholeOr(j, "frames", 1);
    // The frame count is checked before any life or label, since their frame ranges are measured
    // against it.
    if (t.frames < 1 || t.frames > kMaxFrames)
      throw LoadError(what + ": frame count out of range (1 to " + std::to_string(kMaxFrames) + ")");
    if (j.contains("lives")) {
      // The lives are counted before any of them is built.
      if (j["lives"].size() > kMaxLives)
        throw LoadError(what + ": more than " + std::to_string(kMaxLives) + " lives");
      for (auto& l : j["lives"]) t.lives.push_back(lifeOf(m, l, t.frames, what));
    }
    if (j.contains("labels"))
      for (auto& [k, v] : j["labels"].items()) {
        // Label names are bounded in length but may be any string; each must point at a frame
        // within 1..frames.
        if (k.size() > kMaxNameBytes) throw LoadError(what + ": label longer than " + std::to_string(kMaxNameBytes) + " bytes");
        int f = whole<int>(v);
        if (f < 1 || f > t.frames) throw LoadError(what + ": label " + excerpt(k) + " on frame " + std::to_string(f) + ", out of range");
        t.labels[k] = f;
      }
    if (j.contains("sounds"))
      for (auto& s : j["sounds"]) {
        onlyKeys(s, {"frame", "sound", "out", "envelope"}, "a sound of " + what);
        SoundStart ss;
        ss.sound = whole<int>(s.at("sound"));
        // out is read as uint32_t, so a negative or fractional value is refused. When absent,
        // outPoint keeps SoundStart's default.
        if (s.contains("out")) ss.outPoint = whole<uint32_t>(s["out"]);
        if (s.contains("envelope")) {
          if (s["envelope"].size() > kMaxEnvelopePoints)
            throw LoadError(what + ": envelope of more than " + std::to_string(kMaxEnvelopePoints) + " points");
          std::vector<EnvelopePoint> points;
          for (auto& p : s["envelope"]) {
            // Each point is [position, left, right], and at() throws on a shorter array.
            EnvelopePoint e{whole<uint32_t>(p.at(0)), whole<uint16_t>(p.at(1)), whole<uint16_t>(p.at(2))};
            if (e.left > kMaxLevel || e.right > kMaxLevel)
              throw LoadError(what + ": envelope level above " + std::to_string(kMaxLevel));
            // Positions may repeat but never go down: 0, 100, 100 passes, while 0, 100, 50 does
            // not.
            if (!points.empty() && e.position < points.back().position)
              throw LoadError(what + ": envelope positions go back");
            points.push_back(e);
          }
          // An empty envelope leaves ss.envelope null. A non-empty one is held as a shared const
          // vector, so every copy of this SoundStart points to the same points.
          if (!points.empty()) ss.envelope = std::make_shared<const std::vector<EnvelopePoint>>(std::move(points));
        }
        int frame = whole<int>(s.at("frame"));
        if (frame < 1 || frame > t.frames) throw LoadError(what + ": sound on frame " + std::to_string(frame) + ", out of range");
        // Starts are grouped by frame, and operator[] creates a frame's list on first use.
        auto& starts = t.sounds[frame];
        if (starts.size() >= kMaxStartsPerFrame)
          throw LoadError(what + ": more than " + std::to_string(kMaxStartsPerFrame) + " sound starts on frame " +
                          std::to_string(frame));
        starts.push_back(ss);
      }
    // Lives are sorted only after all of them are read.
    t.index();
  } else {
    throw LoadError("unknown character type '" + excerpt(type) + "'");
  }
  // Checked once the whole definition has been read, so a duplicate's own errors are reported
  // first.
  if (m.characters.count(c.id)) throw LoadError(what + " defined twice");
  m.characters[c.id] = std::move(c);
}


}  // namespace

namespace {

// Owns one descriptor and closes it on scope exit. An fd of -1 means nothing is owned, so setting
// it to -1 hands the descriptor on. Closer is movable so a vector<Closer> can grow, and copying is
// deleted so no descriptor is closed twice.
struct Closer {
  int fd;
  explicit Closer(int f) : fd(f) {}
  Closer(Closer&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Closer(const Closer&) = delete;
  Closer& operator=(const Closer&) = delete;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

// The whole of the regular file open on fd, from its start, up to maxBytes.
std::string readOpen(int fd, const std::string& name, uint64_t maxBytes) {
  // fstat's size is only a first guess; reading goes on until pread returns 0.
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw LoadError(name + ": cannot be read");
  if (!S_ISREG(st.st_mode)) throw LoadError(name + ": not a regular file");
  // A file already over the limit is refused before any allocation.
  if (static_cast<uint64_t>(st.st_size) > maxBytes) throw LoadError(name + ": " + tooLarge(maxBytes));
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // A file that grows while read is read only up to the limit.
  for (;;) {
    if (got == bytes.size()) {
      // Growth stops at maxBytes+1. With maxBytes 100, a file that keeps growing is read to 100
      // bytes, the buffer grows to 101, one more byte arrives, and 101 > 100 throws.
      if (bytes.size() > maxBytes) throw LoadError(name + ": " + tooLarge(maxBytes));
      bytes.resize(std::min<uint64_t>(bytes.size() + 65536, maxBytes + 1));
    }
    // pread takes an explicit offset and leaves the descriptor's position as it is, so a
    // descriptor shared between entries is read from its start each time.
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw LoadError(name + ": cannot be read");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Shrinks the string to what was read, so a file that shrank after fstat gives fewer bytes.
  bytes.resize(got);
  return bytes;
}

// O_NOCTTY keeps a terminal from becoming the controlling terminal, and O_CLOEXEC keeps the
// descriptor from passing across exec.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;  // a pipe would block the open

// Where the kernel cannot resolve beneath a folder, or refuses a link by
// its absolute text: a walk one name at a time, never following a link by
// the kernel; each link's text is resolved by hand, refused when it climbs
// above the folder or is absolute outside `root` (the folder's real path).
int openBeneathByHand(int dirFd, const std::string& rel, const std::string& root) {
  std::vector<std::string> todo;  // the names still to walk, last first
  auto push = [&todo](const std::string& path) {
    std::vector<std::string> parts;
    for (size_t b = 0; b <= path.size();) {
      size_t e = std::min(path.find('/', b), path.size());
      if (e > b) parts.push_back(path.substr(b, e - b));
      b = e + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  push(rel);
  std::vector<Closer> dirs;  // the folders walked into, beneath dirFd
  // The current folder: the last one walked into, or dirFd itself.
  auto here = [&] { return dirs.empty() ? dirFd : dirs.back().fd; };
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // ".." climbs back out of one walked folder; from dirFd itself it would leave the folder, so
      // it is refused with EXDEV.
      if (dirs.empty()) return errno = EXDEV, -1;
      dirs.pop_back();
      continue;
    }
    bool last = todo.empty();
    // The final name is opened for reading and each earlier name only as an O_PATH handle; neither
    // open follows a link.
    int fd = ::openat(here(), name.c_str(), last ? kOpenFlags | O_NOFOLLOW : O_PATH | O_CLOEXEC | O_NOFOLLOW);
    // ELOOP is what O_NOFOLLOW gives for a final name that is a link; that case is handled as a
    // link below.
    if (fd < 0 && errno != ELOOP) return -1;
    Closer opened{fd};
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) return -1;
    // A link shows up either as ELOOP, for the final name, or as an O_PATH descriptor of the link
    // itself, for an earlier name.
    if (fd < 0 || S_ISLNK(st.st_mode)) {
      char target[4096];
      // The empty name reads the link through its own O_PATH descriptor; otherwise it is read by
      // name in the current folder.
      ssize_t n = fd >= 0 ? ::readlinkat(fd, "", target, sizeof target) : ::readlinkat(here(), name.c_str(), target, sizeof target);
      if (n < 0) return -1;
      // A full buffer means the text may have been cut, so it is refused. More than 40 links in
      // one walk are taken as a loop.
      if (n == sizeof target || ++links > 40) return errno = ELOOP, -1;
      std::string to(target, static_cast<size_t>(n));
      // Absolute text counts only when it lies under root by whole components: with root /m, /m/a
      // passes but /ma does not. The walk then restarts from dirFd with the rest of the text.
      if (to.front() == '/') {
        bool inside = !root.empty() && to.compare(0, root.size(), root) == 0 &&
                      (to.size() == root.size() || to[root.size()] == '/');
        if (!inside) return errno = EXDEV, -1;
        dirs.clear();
        to.erase(0, root.size());
      }
      // Relative text resolves from the folder that holds the link, which is still here(), and its
      // parts come before the names still left.
      push(to);
      continue;
    }
    if (last) {
      // Ownership passes to the caller, so the Closer must not close the descriptor.
      opened.fd = -1;
      return fd;
    }
    // Something that is not a folder stands before the end of the path.
    if (!S_ISDIR(st.st_mode)) return errno = ENOTDIR, -1;
    // Walks are held to 64 folders deep.
    if (dirs.size() >= 64) return errno = ELOOP, -1;
    dirs.emplace_back(fd);
    opened.fd = -1;
  }
  // Reached when the path is empty or ends in . or .., such as "a/..", which names the folder
  // itself.
  return errno = EISDIR, -1;  // the folder itself
}

}  // namespace

// Closes the descriptor only when one is owned.
OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Opens rel for reading beneath dirFd and returns the descriptor, or -1 with errno set. openat2
// does the whole walk in the kernel, refusing paths that leave dirFd and magic links such as those
// under /proc.
int openBeneath(int dirFd, const std::string& rel, const std::string& root) {
  open_how how{};
  how.flags = kOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  // EAGAIN: a rename in the folder raced the walk; it may be tried again.
  int tries = 0;
  // Retried at most 100 times, for interrupts and for the race noted above.
  do fd = ::syscall(SYS_openat2, dirFd, rel.c_str(), &how, sizeof how);
  while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++tries < 100);
  // Kernels before 5.6, or a sandbox that forbids the call.
  // EXDEV: perhaps a link whose absolute text names a place inside.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EXDEV))
    return openBeneathByHand(dirFd, rel, root);
  // On any other failure, -1 is returned with errno as openat2 left it.
  return static_cast<int>(fd);
}

std::string readFile(const std::string& path, uint64_t maxBytes) {
  // Opens path directly, not beneath any folder; a missing file is reported as missing.
  int fd = ::open(path.c_str(), kOpenFlags);
  if (fd < 0) throw LoadError(path + (errno == ENOENT ? ": missing" : ": cannot be read"));
  Closer closer{fd};
  return readOpen(fd, path, maxBytes);
}

std::string readFile(const Movie::File& file) {
  // Uses the descriptor opened during loading when there is one, so the file read is the one
  // checked then, up to kMaxFileBytes.
  return file.opened ? readOpen(file.opened->fd(), file.path, kMaxFileBytes) : readFile(file.path);
}

namespace {

// Builds the tree while holding it to the limits, so a file past them is
// refused having cost no more than they allow, not its whole tree first.
// (The parser's own callback would do as much, but scans a container's
// values again each time one of them ends.)
class LimitedTree : public nlohmann::json_sax<json> {
 public:
  // values is a counter owned by the caller, the Movie's definitionValues, so the limit covers
  // every file parsed into one movie.
  LimitedTree(json& root, size_t& values) : dom_(root), values_(values) {}
  // Each scalar counts as one value and is then passed to the tree builder.
  bool null() override { return value() && dom_.null(); }
  bool boolean(bool b) override { return value() && dom_.boolean(b); }
  bool number_integer(number_integer_t i) override { return value() && dom_.number_integer(i); }
  bool number_unsigned(number_unsigned_t u) override { return value() && dom_.number_unsigned(u); }
  bool number_float(number_float_t d, const string_t& s) override { return value() && dom_.number_float(d, s); }
  bool string(string_t& s) override { return value() && dom_.string(s); }
  bool binary(binary_t& b) override { return value() && dom_.binary(b); }
  // Opening a container counts one value and one level of depth.
  bool start_object(std::size_t n) override { return open() && dom_.start_object(n); }
  // Keys count as values too, so an object of n members costs 2n+1.
  bool key(string_t& k) override { return value() && dom_.key(k); }
  // The comma operator lowers the depth and then forwards the close.
  bool end_object() override { return --depth_, dom_.end_object(); }
  bool start_array(std::size_t n) override { return open() && dom_.start_array(n); }
  bool end_array() override { return --depth_, dom_.end_array(); }
  // Parse errors are forwarded to the tree builder unchanged.
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& e) override {
    return dom_.parse_error(pos, token, e);
  }

 private:
  bool value() {
    // Throwing from inside the callback stops sax_parse at once; parseMovieJson catches the error
    // and adds the file's name.
    if (++values_ > kMaxJsonValues)
      throw LoadError("the movie files together hold more than " + std::to_string(kMaxJsonValues) + " values");
    return true;
  }
  bool open() {
    if (++depth_ > kMaxJsonDepth) throw LoadError("nested more than " + std::to_string(kMaxJsonDepth) + " deep");
    return value();
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  size_t& values_;
  int depth_ = 0;
};

}  // namespace

// Adds one file's definitions to m. The text is first parsed within LimitedTree's limits, then
// each section is checked and copied in; errors from either step are rethrown with the name in
// front.
void parseMovieJson(Movie& m, const std::string& text, const std::string& name) {
  json j;
  try {
    LimitedTree sax(j, m.definitionValues);
    json::sax_parse(text, &sax);
  } catch (const LoadError& e) {
    throw LoadError(name + ": " + e.what());
  } catch (const json::exception& e) {
    // Named by place alone: the parser's own words quote the file, which
    // may be any file a link leads to.
    auto* pe = dynamic_cast<const json::parse_error*>(&e);
    // The message gives only the byte offset from the parse error.
    throw LoadError(name + ": damaged (not valid JSON" + (pe ? " at byte " + std::to_string(pe->byte) : "") + ")");
  }
  try {
    if (!j.is_object()) throw LoadError("not an object");
    onlyKeys(j, {"stage", "fonts", "pictures", "sounds", "bindings", "characters"}, "the movie");
    if (j.contains("stage")) {
      auto& s = j["stage"];
      onlyKeys(s, {"width", "height", "fps", "background"}, "the stage");
      // The stage fields start from m's current values, so a later file overrides only the fields
      // it gives, and the checks below apply to the result.
      m.width = wholeOr(s, "width", m.width);
      m.height = wholeOr(s, "height", m.height);
      // fps may be any JSON number, including a fraction.
      m.fps = s.value("fps", m.fps);
      if (s.contains("background")) m.background = Color::parse(s["background"].get<std::string>());
      if (!(m.fps >= kMinFps && m.fps <= kMaxFps)) throw LoadError("bad stage: fps must be 1 to 120");
      if (m.width <= 0 || m.height <= 0 || m.width > kMaxStageSide || m.height > kMaxStageSide)
        throw LoadError("bad stage: width and height must be 1 to " + std::to_string(kMaxStageSide));
    }
    if (j.contains("fonts"))
      for (auto& f : j["fonts"]) {
        onlyKeys(f, {"id", "file", "family"}, "a font");
        FontDef d{whole<int>(f.at("id")), pathOf(f.at("file")), stringOf(f.at("family"), "family", kMaxNameBytes)};
        // A font id seen again, in this file or an earlier one, replaces the earlier entry, and so
        // does a repeated picture or sound id. Characters instead refuse a second definition.
        m.fonts[d.id] = d;
      }
    if (j.contains("pictures"))
      for (auto& p : j["pictures"]) {
        onlyKeys(p, {"id", "file"}, "a picture");
        PictureDef d;
        d.id = whole<int>(p.at("id"));
        d.file = pathOf(p.at("file"));
        m.pictures[d.id] = d;
      }
    if (j.contains("sounds"))
      for (auto& s : j["sounds"]) {
        onlyKeys(s, {"id", "file"}, "a sound");
        SoundDef d;
        d.id = whole<int>(s.at("id"));
        d.file = pathOf(s.at("file"));
        m.sounds[d.id] = d;
      }
    if (j.contains("bindings"))
      for (auto& b : j["bindings"]) {
        onlyKeys(b, {"frame", "char", "class"}, "a binding");
        // Each binding records the file it came from.
        m.bindings.push_back(
            {whole<int>(b.at("frame")), whole<int>(b.at("char")), stringOf(b.at("class"), "class", kMaxNameBytes), name});
      }
    if (j.contains("characters"))
      for (auto& c : j["characters"]) parseCharacter(m, c, name);
  } catch (const LoadError& e) {
    throw LoadError(name + ": " + e.what());
  } catch (const json::exception& e) {
    // Type errors and missing keys from at() or get() in the second step arrive here and are
    // reported with the library's message.
    throw LoadError(name + ": damaged (" + std::string(e.what()) + ")");
  }
}

namespace {

// A file of the folder, opened beneath it, and what fstat tells of it.
struct Opened {
  // Shared, so several Movie::File entries can hold one descriptor.
  std::shared_ptr<const OpenedFile> file;
  std::string identity;  // device and inode: one file under two names is one
  uint64_t size = 0;
};

// Opens rel beneath dirFd and returns it with its identity and size, or throws a LoadError that
// names `name`.
Opened openInside(int dirFd, const std::string& root, const std::string& rel, const std::string& name) {
  int fd = openBeneath(dirFd, rel, root);
  if (fd < 0) {
    // errno is saved before fstatat can change it.
    int e = errno;
    // What a link out leads to is looked at, never opened: a device is
    // named as one.
    struct stat st {};
    // Only for a refused link: a target that exists and is not a regular file is reported as such,
    // rather than as leading out.
    if ((e == EXDEV || e == ELOOP) && ::fstatat(dirFd, rel.c_str(), &st, 0) == 0 && !S_ISREG(st.st_mode))
      throw LoadError(name + ": not a regular file");
    throw LoadError(name + (e == EXDEV || e == ELOOP ? ": leads out of the movie folder"
                            : e == ENOENT || e == ENOTDIR || e == ENAMETOOLONG ? ": missing"
                            : e == EISDIR ? ": not a regular file"
                                          : ": cannot be read"));
  }
  // OpenedFile owns the descriptor before fstat, so a throw below closes it.
  Opened o{std::make_shared<const OpenedFile>(fd), {}, 0};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw LoadError(name + ": cannot be read");
  if (!S_ISREG(st.st_mode)) throw LoadError(name + ": not a regular file");
  // Built from the device and inode numbers, e.g. "2049:131075", so two names for one file compare
  // equal.
  o.identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  o.size = static_cast<uint64_t>(st.st_size);
  return o;
}

}  // namespace

namespace {

// A folder whose files are opened beneath it: its descriptor and real path.
struct Folder {
  // An O_PATH descriptor, used only as the base for opening beneath.
  OpenedFile fd;
  // The canonical path, which openBeneathByHand compares with absolute link text.
  std::string root;
};

// Opens dir as an O_PATH folder and resolves its real path; a failure in either step throws.
std::unique_ptr<Folder> openFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw LoadError(dir + ": cannot be read");
  // The Folder owns the descriptor before canonical runs, so a failure there closes it.
  std::unique_ptr<Folder> folder(new Folder{OpenedFile(fd), {}});
  std::error_code ec;
  folder->root = fs::canonical(dir, ec).string();
  if (ec) throw LoadError(dir + ": cannot be read");
  return folder;
}

}  // namespace

// Reads one file named relative to dir, opened beneath it; the folder is opened again on each
// call.
std::string readFileBeneath(const std::string& dir, const std::string& rel, uint64_t maxBytes) {
  auto folder = openFolder(dir);
  std::string name = (fs::path(dir) / rel).string();
  Opened o = openInside(folder->fd.fd(), folder->root, rel, name);
  return readOpen(o.file->fd(), name, maxBytes);
}

std::shared_ptr<Movie> loadMovieDefinitions(const std::string& assetsDir) {
  auto m = std::make_shared<Movie>();
  m->baseDir = assetsDir;
  fs::path dir = fs::path(assetsDir) / "movie";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw LoadError(dir.string() + ": missing");
  // Every file is opened beneath this descriptor, once: a name swapped for
  // a link out while the movie loads leads nowhere.
  auto folder = openFolder(assetsDir);
  const int dirFd = folder->fd.fd();
  const std::string& root = folder->root;
  std::vector<std::string> files;
  // A listing error yields no entries, which is then reported as a folder holding no movie files.
  for (auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".json") files.push_back(e.path().filename().string());
  if (files.empty()) throw LoadError(dir.string() + ": holds no movie files");
  // Sorted so the files always parse in the same order: later stage fields and resource ids
  // override earlier ones, and life ids follow this order.
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    std::string name = (dir / f).string();
    Opened o = openInside(dirFd, root, "movie/" + f, name);
    std::string text = readOpen(o.file->fd(), name, kMaxFileBytes);
    parseMovieJson(*m, text, name);
    // A running total across files, held to one file's limit.
    m->bytesLoaded += text.size();
    if (m->bytesLoaded > kMaxFileBytes)
      throw LoadError(dir.string() + ": the movie files together are " + tooLarge(kMaxFileBytes));
  }
  if (!m->character(0)) throw LoadError(dir.string() + ": no main timeline (character 0)");
  checkMovie(*m);
  // Every file behind the definitions. A file many definitions name is
  // opened, counted and read once: a drawing's parsed form is shared by
  // every drawing naming it (with its images, by those drawn into the same
  // box), a picture's by every bitmap.
  uint64_t total = m->bytesLoaded;
  std::map<std::string, Opened> checked;  // by the path as the movie gives it
  std::map<std::string, std::shared_ptr<const OpenedFile>> counted;  // by identity, the first opened
  // The key is kind, file identity and box: a drawing file loaded into two different boxes gets
  // two entries, and into the same box one.
  std::map<std::tuple<int, std::string, double, double, double, double>, size_t> loads;
  // Records one definition's file. A path seen for the first time is checked and opened; an
  // identity seen for the first time is counted; a (kind, identity, box) seen for the first time
  // becomes a new Movie::File, and otherwise the id joins that entry's sharers.
  auto add = [&](Movie::File::Kind k, int id, const std::string& rel, const Rect& box = {}) {
    // Named in messages cut short; opened by the name as given.
    std::string p = m->path(excerpt(rel));
    auto it = checked.find(rel);
    if (it == checked.end()) {
      // Inside the movie folder: never absolute, never up out of it.
      if (rel.empty() || rel.front() == '/') throw LoadError(p + ": not a path inside the movie folder");
      // A ".." part anywhere is refused, even where the path would stay inside, such as "a/../b".
      for (const auto& part : fs::path(rel))
        if (part == "..") throw LoadError(p + ": leaves the movie folder");
      Opened o = openInside(dirFd, root, rel, p);
      // Each file is held to the single-file limit before it is counted.
      if (o.size > kMaxFileBytes) throw LoadError(p + ": " + tooLarge(kMaxFileBytes));
      // Two names for one file, such as a hard link or a link inside, share an identity: the first
      // descriptor is kept and its size counted once toward total.
      auto [first, fresh] = counted.emplace(o.identity, o.file);
      if (fresh) {
        if (counted.size() > kMaxFiles)
          throw LoadError(p + ": the movie names more than " + std::to_string(kMaxFiles) + " files");
        total += o.size;
        if (total > kMaxMovieBytes)
          throw LoadError(p + ": the movie's files together are " + tooLarge(kMaxMovieBytes));
      }
      o.file = first->second;  // read from one descriptor, whatever it is named
      it = checked.emplace(rel, std::move(o)).first;
    }
    const Opened& f = it->second;
    // Fonts, sounds and pictures pass the default box, so for them only kind and identity decide
    // sharing.
    auto [load, fresh] = loads.emplace(std::tuple{int(k), f.identity, box.x, box.y, box.w, box.h}, m->files.size());
    if (fresh) {
      // The first id to reach a (kind, identity, box) owns the new entry.
      m->files.push_back({k, id, p, f.size, {}, f.identity, f.file});
      return;
    }
    Movie::File& first = m->files[load->second];
    // A sound's samples are its own: two sounds would hold the file twice.
    if (k == Movie::File::Sound)
      throw LoadError(p + ": named by sounds " + std::to_string(first.id) + " and " + std::to_string(id) +
                      "; each sound needs a file of its own");
    // Later ids that load the same file the same way are listed on the first entry.
    first.sharers.push_back(id);
  };
  // The kinds are added in this order: fonts, drawings, sounds, then pictures.
  for (auto& [id, f] : m->fonts) add(Movie::File::Font, id, f.file);
  for (auto& [id, c] : m->characters)
    if (c.kind == CharKind::Drawing) add(Movie::File::Drawing, id, c.file, c.bounds);
  for (auto& [id, s] : m->sounds) add(Movie::File::Sound, id, s.file);
  for (auto& [id, p] : m->pictures) add(Movie::File::Picture, id, p.file);
  // bytesTotal adds each entry's size to the definitions' bytes, so a file behind two entries,
  // such as one drawing file in two boxes, counts once for each.
  m->bytesTotal = m->bytesLoaded;
  for (auto& f : m->files) m->bytesTotal += f.size;
  return m;
}

// ---- WAV ------------------------------------------------------------------------

void parseWav(SoundDef& def, const std::string& b, const std::string& name) {
  // Reads a little-endian field at byte offset o; the callers check the bounds first.
  auto u32 = [&](size_t o) -> uint32_t {
    return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8 | uint32_t(uint8_t(b[o + 2])) << 16 |
           uint32_t(uint8_t(b[o + 3])) << 24;
  };
  auto u16 = [&](size_t o) -> uint16_t { return uint16_t(uint8_t(b[o]) | uint8_t(b[o + 1]) << 8); };
  // Needs the 12-byte RIFF header with WAVE at offset 8; the RIFF size field is not read.
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
    throw LoadError(name + ": not a WAV file");
  size_t pos = 12;
  bool fmt = false;
  // Walks the chunks: each has a 4-byte id, a 4-byte length and a body padded to even length.
  // Chunks with other ids are skipped.
  while (pos + 8 <= b.size()) {
    std::string id = b.substr(pos, 4);
    uint32_t len = u32(pos + 4);
    size_t body = pos + 8;
    // len is compared with what remains, so a huge len cannot wrap the sum.
    if (len > b.size() - body) throw LoadError(name + ": truncated");
    if (id == "fmt ") {
      if (len < 16) throw LoadError(name + ": damaged format chunk");
      // Format tag 1 at the start of the body and 16 bits per sample at offset 14.
      if (u16(body) != 1 || u16(body + 14) != 16) throw LoadError(name + ": only 16-bit PCM is supported");
      def.channels = u16(body + 2);
      def.rate = static_cast<int>(u32(body + 4));
      if (def.channels < 1 || def.channels > 2 || def.rate < 4000 || def.rate > 192000)
        throw LoadError(name + ": unsupported channels or rate");
      fmt = true;
    } else if (id == "data") {
      if (!fmt) throw LoadError(name + ": data before format");
      // Takes whole frames only: 10 bytes of stereo data give 10 / 4 = 2 frames, or 4 samples, and
      // the last 2 bytes are dropped.
      size_t frames = len / (2u * static_cast<unsigned>(def.channels));
      if (frames == 0) throw LoadError(name + ": no sound data");
      def.pcm.resize(frames * static_cast<size_t>(def.channels));
      // WAV samples are little-endian: copied as they are.
      static_assert(std::endian::native == std::endian::little, "the WAV reader needs a little-endian host");
      // Two bytes per sample, copied straight into pcm.
      std::memcpy(def.pcm.data(), b.data() + body, def.pcm.size() * 2);
      // Returns at the first data chunk; chunks after it are never read.
      return;
    }
    // An odd length skips one pad byte, so a chunk with len 5 is followed by the next at body + 6.
    pos = body + len + (len & 1);
  }
  // Reached when the chunks end without data, including when the format chunk was the last one.
  throw LoadError(name + ": no sound data");
}

// Reads the whole file by its path, not beneath the movie folder, with readFile's default limit.
void loadWav(SoundDef& def, const std::string& path) { parseWav(def, readFile(path), path); }

}  // namespace player
