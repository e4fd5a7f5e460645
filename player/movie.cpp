#include "player/movie.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>

namespace player {

using json = nlohmann::json;
namespace fs = std::filesystem;

Color Color::parse(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') throw LoadError("bad colour '" + hex + "'");
  auto nib = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw LoadError("bad colour '" + hex + "'");
  };
  auto byte = [&](int i) { return static_cast<uint8_t>(nib(hex[i]) * 16 + nib(hex[i + 1])); };
  return {byte(1), byte(3), byte(5)};
}

void Timeline::index() {
  std::sort(lives.begin(), lives.end(), [](const Life& a, const Life& b) {
    return a.depth != b.depth ? a.depth < b.depth : a.from < b.from;
  });
}

std::vector<int> Timeline::livesOn(int frame) const {
  std::vector<int> here;
  for (size_t i = 0; i < lives.size(); ++i)
    if (lives[i].from <= frame && frame <= lives[i].to) here.push_back(static_cast<int>(i));
  return here;
}

namespace {
double lerp(double a, double b, double t) { return a + (b - a) * t; }
}  // namespace

Placement Life::at(int frame) const {
  // The last key at or before the frame (the first key before them all).
  auto next = std::upper_bound(keys.begin() + 1, keys.end(), frame,
                               [](int f, const KeyFrame& k) { return f < k.f; });
  const KeyFrame& a = *(next - 1);
  Placement p = a.place;
  if (tween && next != keys.end() && frame > a.f) {
    const KeyFrame& b = *next;
    // In doubles: keys may lie anywhere an int reaches.
    double t = (double(frame) - double(a.f)) / (double(b.f) - double(a.f));
    if (a.ease != 1.0) t = 1.0 - std::pow(1.0 - t, a.ease);
    p.x = lerp(a.place.x, b.place.x, t);
    p.y = lerp(a.place.y, b.place.y, t);
    p.scaleX = lerp(a.place.scaleX, b.place.scaleX, t);
    p.scaleY = lerp(a.place.scaleY, b.place.scaleY, t);
    p.rotation = lerp(a.place.rotation, b.place.rotation, t);
    p.skew = lerp(a.place.skew, b.place.skew, t);
    p.alpha = static_cast<int>(std::lround(lerp(a.place.alpha, b.place.alpha, t)));
  }
  return p;
}

const CharacterDef* Movie::character(int id) const {
  auto it = characters.find(id);
  return it == characters.end() ? nullptr : &it->second;
}

std::string Movie::classFor(int ch) const {
  for (auto& b : bindings)
    if (b.character == ch) return b.className;
  return {};
}

int Movie::characterFor(const std::string& cls) const {
  for (auto& b : bindings)
    if (b.className == cls) return b.character;
  return -1;
}

namespace {

std::string tooLarge(uint64_t maxBytes) {
  return "larger than " + std::to_string(maxBytes >> 20) + " MiB";
}

// Whole numbers must fit their field: converting a fraction or an
// out-of-range value would be undefined, so such a value is damage.
template <class T>
T whole(const json& j) {
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) throw LoadError("number out of range");
    return static_cast<T>(u);
  }
  if (j.is_number_integer()) {
    auto i = j.get<int64_t>();
    if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        i > static_cast<int64_t>(std::numeric_limits<T>::max()))
      throw LoadError("number out of range");
    return static_cast<T>(i);
  }
  if (!j.is_number_float()) throw LoadError("expected a whole number");
  double d = j.get<double>();
  if (!(d == std::floor(d) && d >= static_cast<double>(std::numeric_limits<T>::min()) &&
        d <= static_cast<double>(std::numeric_limits<T>::max())))
    throw LoadError("expected a whole number in range");
  return static_cast<T>(d);
}

template <class T>
T wholeOr(const json& j, const char* key, T fallback) {
  if (!j.is_object()) throw LoadError("expected an object");
  auto it = j.find(key);
  return it == j.end() ? fallback : whole<T>(*it);
}

// A key the loader does not know is refused: misspelt, it would silently
// leave its field at the default.
void onlyKeys(const json& j, std::initializer_list<const char*> known, const std::string& what,
              std::initializer_list<const char*> more = {}) {
  if (!j.is_object()) throw LoadError(what + ": expected an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    auto is = [&](const char* n) { return k == n; };
    if (std::none_of(known.begin(), known.end(), is) && std::none_of(more.begin(), more.end(), is))
      throw LoadError("unknown key " + json(k).dump(-1, ' ', false, json::error_handler_t::replace) + " in " + what);
  }
}

constexpr std::initializer_list<const char*> kPlacementKeys = {"x", "y", "sx", "sy", "rot", "skew", "alpha"};

Rect rectOf(const json& j) {
  if (!j.is_array() || j.size() != 4) throw LoadError("bounds must be [x, y, w, h]");
  return {j[0].get<double>(), j[1].get<double>(), j[2].get<double>(), j[3].get<double>()};
}

// Reads the transform fields of a key, keeping the earlier key's values for
// those it leaves out.
Placement placementOf(const json& j, Placement p = {}) {
  p.x = j.value("x", p.x);
  p.y = j.value("y", p.y);
  p.scaleX = j.value("sx", p.scaleX);
  p.scaleY = j.value("sy", p.scaleY);
  p.rotation = j.value("rot", p.rotation);
  p.skew = j.value("skew", p.skew);
  p.alpha = wholeOr(j, "alpha", p.alpha);
  if (p.alpha < 0 || p.alpha > 256) throw LoadError("alpha must be 0 to 256");
  return p;
}

unsigned statesOf(const json& j) {
  unsigned s = 0;
  for (auto& v : j) {
    std::string n = v.get<std::string>();
    if (n == "up") s |= 1;
    else if (n == "over") s |= 2;
    else if (n == "down") s |= 4;
    else if (n == "hit") s |= 8;
    else throw LoadError("unknown button state '" + n + "'");
  }
  return s;
}

Life lifeOf(Movie& m, const json& j, int frames, const std::string& owner) {
  // A life with key frames takes its placement from them alone.
  if (j.is_object() && j.contains("keys"))
    onlyKeys(j, {"depth", "char", "from", "to", "name", "clipDepth", "tween", "keys"}, "a life of " + owner);
  else
    onlyKeys(j, {"depth", "char", "from", "to", "name", "clipDepth", "tween"}, "a life of " + owner, kPlacementKeys);
  Life life;
  life.id = m.nextLifeId++;
  life.depth = whole<int>(j.at("depth"));
  life.character = whole<int>(j.at("char"));
  life.from = wholeOr(j, "from", 1);
  life.to = wholeOr(j, "to", life.from);
  if (life.depth <= 0 || life.depth > kMaxDepth)
    throw LoadError("depth " + std::to_string(life.depth) + " out of range (1 to " + std::to_string(kMaxDepth) + ")");
  if (life.from < 1 || life.to < life.from || life.to > frames) throw LoadError("life frames out of range");
  life.name = j.value("name", "");
  life.clipDepth = wholeOr(j, "clipDepth", 0);
  life.tween = j.value("tween", false);
  Placement prev;
  if (j.contains("keys")) {
    for (auto& k : j["keys"]) {
      onlyKeys(k, {"f", "ease"}, "a key frame of " + owner, kPlacementKeys);
      prev = placementOf(k, prev);
      life.keys.push_back({wholeOr(k, "f", life.from), prev, k.value("ease", 1.0)});
    }
  } else {
    life.keys.push_back({life.from, placementOf(j), 1.0});
  }
  if (life.keys.empty()) life.keys.push_back({life.from, Placement{}, 1.0});
  std::sort(life.keys.begin(), life.keys.end(), [](const KeyFrame& a, const KeyFrame& b) { return a.f < b.f; });
  return life;
}

void parseCharacter(Movie& m, const json& j, const std::string& source) {
  CharacterDef c;
  c.id = whole<int>(j.at("id"));
  c.source = source;
  c.symbol = j.value("symbol", "");
  std::string type = j.at("type").get<std::string>();
  std::string what = "character " + std::to_string(c.id) + (c.symbol.empty() ? "" : " (" + c.symbol + ")");
  auto keys = [&](std::initializer_list<const char*> own) { onlyKeys(j, {"id", "symbol", "type", "bounds"}, what, own); };
  if (j.contains("bounds")) c.bounds = rectOf(j["bounds"]);
  if (type == "drawing") {
    keys({"file"});
    c.kind = CharKind::Drawing;
    c.file = j.at("file").get<std::string>();
  } else if (type == "rect") {
    keys({"fill", "fillAlpha", "radius", "stroke", "strokeWidth"});
    c.kind = CharKind::Rect;
    c.fill = Color::parse(j.value("fill", "#000000"));
    c.fillAlpha = j.value("fillAlpha", 1.0);
    c.radius = j.value("radius", 0.0);
    if (j.contains("stroke")) c.stroke = Color::parse(j["stroke"].get<std::string>());
    c.strokeWidth = j.value("strokeWidth", 1.0);
  } else if (type == "bitmap") {
    keys({"picture"});
    c.kind = CharKind::Bitmap;
    c.picture = whole<int>(j.at("picture"));
  } else if (type == "text") {
    keys({"font", "size", "color", "overColor", "bold", "align", "wrap", "leading", "letterSpacing", "text", "links"});
    c.kind = CharKind::Text;
    TextStyle& s = c.style;
    s.font = whole<int>(j.at("font"));
    s.size = j.value("size", 12.0);
    s.color = Color::parse(j.value("color", "#000000"));
    s.overColor = Color::parse(j.value("overColor", j.value("color", "#000000")));
    s.bold = j.value("bold", false);
    s.align = j.value("align", "left");
    s.wrap = j.value("wrap", false);
    s.leading = j.value("leading", 2.0);
    s.letterSpacing = j.value("letterSpacing", 0.0);
    c.text = j.value("text", "");
    if (j.contains("links"))
      for (auto& l : j["links"]) c.links.push_back(l.get<std::string>());
  } else if (type == "button") {
    keys({"records"});
    c.kind = CharKind::Button;
    for (auto& r : j.at("records")) {
      onlyKeys(r, {"char", "depth", "states"}, "a record of " + what, kPlacementKeys);
      ButtonRecord br;
      br.character = whole<int>(r.at("char"));
      br.depth = wholeOr(r, "depth", 1);
      br.states = statesOf(r.at("states"));
      br.place = placementOf(r);
      c.records.push_back(br);
    }
    std::sort(c.records.begin(), c.records.end(),
              [](const ButtonRecord& a, const ButtonRecord& b) { return a.depth < b.depth; });
  } else if (type == "clip") {
    keys({"frames", "lives", "labels", "sounds"});
    c.kind = CharKind::Clip;
    Timeline& t = c.timeline;
    t.frames = wholeOr(j, "frames", 1);
    if (t.frames < 1 || t.frames > kMaxFrames)
      throw LoadError(what + ": frame count out of range (1 to " + std::to_string(kMaxFrames) + ")");
    if (j.contains("lives")) {
      if (j["lives"].size() > kMaxLives)
        throw LoadError(what + ": more than " + std::to_string(kMaxLives) + " lives");
      for (auto& l : j["lives"]) t.lives.push_back(lifeOf(m, l, t.frames, what));
    }
    if (j.contains("labels"))
      for (auto& [k, v] : j["labels"].items()) t.labels[k] = whole<int>(v);
    if (j.contains("sounds"))
      for (auto& s : j["sounds"]) {
        onlyKeys(s, {"frame", "sound", "out", "envelope"}, "a sound of " + what);
        SoundStart ss;
        ss.sound = whole<int>(s.at("sound"));
        if (s.contains("out")) ss.outPoint = whole<uint32_t>(s["out"]);
        if (s.contains("envelope"))
          for (auto& p : s["envelope"])
            ss.envelope.push_back({whole<uint32_t>(p.at(0)), whole<uint16_t>(p.at(1)), whole<uint16_t>(p.at(2))});
        t.sounds[whole<int>(s.at("frame"))].push_back(ss);
      }
    t.index();
  } else {
    throw LoadError("unknown character type '" + type + "'");
  }
  if (m.characters.count(c.id)) throw LoadError(what + " defined twice");
  m.characters[c.id] = std::move(c);
}


}  // namespace

std::string readFile(const std::string& path, uint64_t maxBytes) {
  // Not blocking: a pipe without a writer would hold the open for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw LoadError(path + (errno == ENOENT ? ": missing" : ": cannot be read"));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw LoadError(path + ": cannot be read");
  if (!S_ISREG(st.st_mode)) throw LoadError(path + ": not a regular file");
  if (static_cast<uint64_t>(st.st_size) > maxBytes) throw LoadError(path + ": " + tooLarge(maxBytes));
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // A file that grows while read is read only up to the limit.
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > maxBytes) throw LoadError(path + ": " + tooLarge(maxBytes));
      bytes.resize(std::min<uint64_t>(bytes.size() + 65536, maxBytes + 1));
    }
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw LoadError(path + ": cannot be read");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

void parseMovieJson(Movie& m, const std::string& text, const std::string& name) {
  try {
    json j = json::parse(text);
    if (!j.is_object()) throw LoadError("not an object");
    onlyKeys(j, {"stage", "fonts", "pictures", "sounds", "bindings", "characters"}, "the movie");
    if (j.contains("stage")) {
      auto& s = j["stage"];
      onlyKeys(s, {"width", "height", "fps", "background"}, "the stage");
      m.width = wholeOr(s, "width", m.width);
      m.height = wholeOr(s, "height", m.height);
      m.fps = s.value("fps", m.fps);
      if (s.contains("background")) m.background = Color::parse(s["background"].get<std::string>());
      if (!(m.fps >= kMinFps && m.fps <= kMaxFps)) throw LoadError("bad stage: fps must be 1 to 120");
      if (m.width <= 0 || m.height <= 0 || m.width > kMaxStageSide || m.height > kMaxStageSide)
        throw LoadError("bad stage: width and height must be 1 to " + std::to_string(kMaxStageSide));
    }
    if (j.contains("fonts"))
      for (auto& f : j["fonts"]) {
        onlyKeys(f, {"id", "file", "family"}, "a font");
        FontDef d{whole<int>(f.at("id")), f.at("file").get<std::string>(), f.at("family").get<std::string>()};
        m.fonts[d.id] = d;
      }
    if (j.contains("pictures"))
      for (auto& p : j["pictures"]) {
        onlyKeys(p, {"id", "file"}, "a picture");
        PictureDef d;
        d.id = whole<int>(p.at("id"));
        d.file = p.at("file").get<std::string>();
        m.pictures[d.id] = d;
      }
    if (j.contains("sounds"))
      for (auto& s : j["sounds"]) {
        onlyKeys(s, {"id", "file"}, "a sound");
        SoundDef d;
        d.id = whole<int>(s.at("id"));
        d.file = s.at("file").get<std::string>();
        m.sounds[d.id] = d;
      }
    if (j.contains("bindings"))
      for (auto& b : j["bindings"]) {
        onlyKeys(b, {"frame", "char", "class"}, "a binding");
        m.bindings.push_back(
            {whole<int>(b.at("frame")), whole<int>(b.at("char")), b.at("class").get<std::string>(), name});
      }
    if (j.contains("characters"))
      for (auto& c : j["characters"]) parseCharacter(m, c, name);
  } catch (const LoadError& e) {
    throw LoadError(name + ": " + e.what());
  } catch (const json::exception& e) {
    throw LoadError(name + ": damaged (" + std::string(e.what()) + ")");
  }
}

std::shared_ptr<Movie> loadMovieDefinitions(const std::string& assetsDir) {
  auto m = std::make_shared<Movie>();
  m->baseDir = assetsDir;
  fs::path dir = fs::path(assetsDir) / "movie";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw LoadError(dir.string() + ": missing");
  std::vector<fs::path> files;
  for (auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ".json") files.push_back(e.path());
  if (files.empty()) throw LoadError(dir.string() + ": holds no movie files");
  std::sort(files.begin(), files.end());
  for (auto& f : files) {
    std::string text = readFile(f.string());
    parseMovieJson(*m, text, f.string());
    m->bytesLoaded += text.size();
    if (m->bytesLoaded > kMaxFileBytes)
      throw LoadError(dir.string() + ": the movie files together are " + tooLarge(kMaxFileBytes));
  }
  if (!m->character(0)) throw LoadError(dir.string() + ": no main timeline (character 0)");
  checkMovie(*m);
  // Every file behind the definitions, small ones first.
  uint64_t total = m->bytesLoaded;
  auto add = [&](Movie::File::Kind k, int id, const std::string& rel) {
    std::string p = m->path(rel);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) throw LoadError(p + ": missing");
    if (!S_ISREG(st.st_mode)) throw LoadError(p + ": not a regular file");
    auto size = static_cast<uint64_t>(st.st_size);
    if (size > kMaxFileBytes) throw LoadError(p + ": " + tooLarge(kMaxFileBytes));
    total += size;
    if (total > kMaxMovieBytes)
      throw LoadError(p + ": the movie's files together are " + tooLarge(kMaxMovieBytes));
    m->files.push_back({k, id, p, size});
  };
  for (auto& [id, f] : m->fonts) add(Movie::File::Font, id, f.file);
  for (auto& [id, c] : m->characters)
    if (c.kind == CharKind::Drawing) add(Movie::File::Drawing, id, c.file);
  for (auto& [id, s] : m->sounds) add(Movie::File::Sound, id, s.file);
  for (auto& [id, p] : m->pictures) add(Movie::File::Picture, id, p.file);
  m->bytesTotal = m->bytesLoaded;
  for (auto& f : m->files) m->bytesTotal += f.size;
  return m;
}

// ---- WAV ------------------------------------------------------------------------

void parseWav(SoundDef& def, const std::string& b, const std::string& name) {
  auto u32 = [&](size_t o) -> uint32_t {
    return uint32_t(uint8_t(b[o])) | uint32_t(uint8_t(b[o + 1])) << 8 | uint32_t(uint8_t(b[o + 2])) << 16 |
           uint32_t(uint8_t(b[o + 3])) << 24;
  };
  auto u16 = [&](size_t o) -> uint16_t { return uint16_t(uint8_t(b[o]) | uint8_t(b[o + 1]) << 8); };
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
    throw LoadError(name + ": not a WAV file");
  size_t pos = 12;
  bool fmt = false;
  while (pos + 8 <= b.size()) {
    std::string id = b.substr(pos, 4);
    uint32_t len = u32(pos + 4);
    size_t body = pos + 8;
    if (len > b.size() - body) throw LoadError(name + ": truncated");
    if (id == "fmt ") {
      if (len < 16) throw LoadError(name + ": damaged format chunk");
      if (u16(body) != 1 || u16(body + 14) != 16) throw LoadError(name + ": only 16-bit PCM is supported");
      def.channels = u16(body + 2);
      def.rate = static_cast<int>(u32(body + 4));
      if (def.channels < 1 || def.channels > 2 || def.rate < 4000 || def.rate > 192000)
        throw LoadError(name + ": unsupported channels or rate");
      fmt = true;
    } else if (id == "data") {
      if (!fmt) throw LoadError(name + ": data before format");
      size_t frames = len / (2u * static_cast<unsigned>(def.channels));
      if (frames == 0) throw LoadError(name + ": no sound data");
      def.pcm.resize(frames * static_cast<size_t>(def.channels));
      // WAV samples are little-endian: copied as they are.
      static_assert(std::endian::native == std::endian::little, "the WAV reader needs a little-endian host");
      std::memcpy(def.pcm.data(), b.data() + body, def.pcm.size() * 2);
      return;
    }
    pos = body + len + (len & 1);
  }
  throw LoadError(name + ": no sound data");
}

void loadWav(SoundDef& def, const std::string& path) { parseWav(def, readFile(path), path); }

}  // namespace player
