// Hostile movie folders: each a copy of the shipped assets with one thing
// made hostile, run through the real program. The program either refuses the
// folder with one line and status 1, or plays it normally; never a crash, a
// hang, a second line or unbounded memory. Every case is refused or finished
// at load, so the table stays fast.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/asset_copy.h"
#include "tests/font_collection.h"

namespace {

#ifdef QUELMORIA_BIN

namespace fs = std::filesystem;
using namespace assetcopy;

struct Hostile {
  const char* name;
  // Damages the copy; `assets` is the copied assets folder.
  std::function<void(const fs::path& assets)> damage;
  const char* script;  // the driver's commands; nullptr: none
  int status;
  // What the one line on stderr names; empty: stderr stays empty.
  std::vector<std::string> says;
  // What the line must not hold (a file's content, a forged line).
  std::vector<std::string> hides = {};
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileMovie : public AssetsCopy<Hostile> {};

TEST_P(HostileMovie, RefusedWithOneLineOrPlayed) {
  const Hostile& c = GetParam();
  if (c.damage) c.damage(assets());
  if (c.script) writeAll(scriptFile(), c.script);
  Outcome o = run();
  EXPECT_EQ(o.status, c.status) << o.err;
  if (c.says.empty()) {
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(o.err.empty() || o.err.back() != '\n') << o.err;
    EXPECT_EQ(o.err.rfind("quelmoria: ", 0), 0u) << o.err;
  }
  for (const auto& want : c.says) EXPECT_NE(o.err.find(want), std::string::npos) << "wants '" << want << "': " << o.err;
  for (const auto& not_ : c.hides) EXPECT_EQ(o.err.find(not_), std::string::npos) << "holds '" << not_ << "': " << o.err;
}

// Sets one key of the stage.
std::function<void(const fs::path&)> stage(const char* key, json v) {
  return [key, v](const fs::path& a) { editMovie(a, "00_header.json", [&](json& j) { j["stage"][key] = v; }); };
}

// Sets one key of a character of a movie file.
std::function<void(const fs::path&)> set(const char* file, int id, const char* key, json v) {
  return [=](const fs::path& a) { editMovie(a, file, [&](json& j) { character(j, id)[key] = v; }); };
}

// The main timeline's first placement, keyed, with one key of its first key frame set.
std::function<void(const fs::path&)> placed(const char* key, json v) {
  return [=](const fs::path& a) {
    editMovie(a, "80_main.json", [&](json& j) { character(j, 0)["lives"][0]["keys"][0][key] = v; });
  };
}

// A button's first record with one key set.
std::function<void(const fs::path&)> recorded(const char* key, json v) {
  return [=](const fs::path& a) {
    editMovie(a, "20_valves.json", [&](json& j) { character(j, 11)["records"][0][key] = v; });
  };
}

// A movie file written as it stands, for what a JSON writer would not write.
std::function<void(const fs::path&)> raw(std::string text) {
  return [=](const fs::path& a) { writeAll(a / "movie" / "90_extra.json", text); };
}

// The main timeline's first sound start with an envelope.
std::function<void(const fs::path&)> envelope(json points) {
  return [=](const fs::path& a) {
    editMovie(a, "80_main.json", [&](json& j) { character(j, 0)["sounds"][0]["envelope"] = points; });
  };
}

// `n` lives of character `ch` from depth `first` on, over frames from..to.
json lives(int n, int ch, int from, int to, int first = 1) {
  json l = json::array();
  for (int k = 0; k < n; ++k) l.push_back(life(first + k, ch, from, to));
  return l;
}

// Appends lives to a character's timeline.
void addLives(const fs::path& a, const char* file, int id, const json& more) {
  editMovie(a, file, [&](json& j) {
    for (const auto& l : more) character(j, id)["lives"].push_back(l);
  });
}

// Four clips of 4,096 lives, two frames long, on the main timeline from the
// first frame to the last: every tick matches 16,384 children to their lives.
void fourClipsOfManyLives(const fs::path& a) {
  addMovie(a, {{"characters", json::array({clip(5000, 2, lives(4096, 3, 1, 2))})}});
  addLives(a, "80_main.json", 0, lives(4, 5000, 1, 302, 15001));
}

// `n` envelope points, moving in steps of two samples.
json envelopePoints(int n) {
  json points = json::array();
  for (int k = 0; k < n; ++k) points.push_back(json::array({2 * k, k % 32768, 32768}));
  return points;
}

// 342 clips whose two frames each start a sound with an envelope of the
// most points allowed: 16,416 starts in the first two seconds.
void heavyEnvelopes(const fs::path& a) {
  json points = envelopePoints(4096);
  json starter = clip(5001, 2, json::array());
  starter["sounds"] = json::array({{{"frame", 1}, {"sound", 69}, {"envelope", points}},
                                   {{"frame", 2}, {"sound", 69}, {"envelope", points}}});
  addMovie(a, {{"characters", json::array({starter, clip(5002, 1, lives(342, 5001, 1, 1))})}});
  addLives(a, "80_main.json", 0, lives(1, 5002, 1, 302, 15001));
}

// Both pieces carry 4,095 clips of three rectangles: 16,382 objects a piece,
// 525,000 for a board of 32, past the budget of live objects at the seventh.
void heavyPieces(const fs::path& a) {
  addMovie(a, {{"characters", json::array({clip(5003, 1, lives(3, 3, 1, 1))})}});
  for (int piece : {9, 17}) addLives(a, "10_pieces.json", piece, lives(4095, 5003, 1, 3, 2));
}

// ---- The profile: pictures, drawings, fonts ----

// Replaces a file of the folder with these bytes.
std::function<void(const fs::path&)> file(const char* name, std::string bytes) {
  return [=](const fs::path& a) { writeAll(a / name, bytes); };
}

// The first picture's file replaced with one of another format (each a
// whole 1 x 1 picture of its kind, or a header of one).
std::function<void(const fs::path&)> picture(std::string bytes) { return file("pictures/p31.png", std::move(bytes)); }

// A drawing of the movie replaced with one whose body is `inner`.
std::function<void(const fs::path&)> drawing(const std::string& inner) {
  return file("drawings/pipe_elbow.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="34" height="34" viewBox="-9 -9 34 34">)" + inner + "</svg>");
}

// A PNG of the movie as another image format would carry it.
std::function<void(const fs::path&)> pngInside(std::string (*wrap)(const std::string& png)) {
  return [=](const fs::path& a) { writeAll(a / "pictures/p31.png", wrap(readAll(a / "pictures/p31.png"))); };
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// The movie's first JPEG with its first scan repeated until it has `scans`,
// each cut to one byte of data: a few bytes a scan.
void manyScans(const fs::path& a, int scans) {
  std::string jpeg = readAll(a / "pictures/p34.jpg");
  size_t sos = jpeg.find("\xff\xda");
  size_t length = size_t(uint8_t(jpeg[sos + 2])) << 8 | uint8_t(jpeg[sos + 3]);
  std::string out = jpeg.substr(0, sos);
  for (int i = 0; i < scans; ++i) out += jpeg.substr(sos, 2 + length) + '\x2a';
  writeAll(a / "pictures/p34.jpg", out + "\xff\xd9");
}

// A font of the movie with one more table, its directory grown to hold it.
std::function<void(const fs::path&)> withTable(const char* font, const char* tag) {
  return [=](const fs::path& a) {
    std::string b = readAll(a / "fonts" / font);
    size_t tables = size_t(uint8_t(b[4])) << 8 | uint8_t(b[5]);
    auto get32 = [&](size_t at) {
      uint32_t v = 0;
      for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(b[at + i]);
      return v;
    };
    for (size_t i = 0; i < tables; ++i) b.replace(12 + i * 16 + 8, 4, be32(get32(12 + i * 16 + 8) + 16));
    b[4] = char((tables + 1) >> 8), b[5] = char(tables + 1);
    std::string body(64, '\1');
    b.insert(12 + tables * 16, std::string(tag, 4) + be32(0) + be32(uint32_t(b.size() + 16)) + be32(uint32_t(body.size())));
    writeAll(a / "fonts" / font, b + body);
  };
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// Moves `rel` out of the folder and leaves a link to it by its absolute path.
std::function<void(const fs::path&)> linkedOut(const char* rel) {
  return [rel](const fs::path& a) {
    fs::rename(a / rel, a.parent_path() / "moved-out");
    fs::create_symlink(a.parent_path() / "moved-out", a / rel);
  };
}

// A clip of one life with `n` empty key frames (three bytes each).
std::string keyFrames(size_t n) {
  std::string keys = "{}";
  keys.reserve(3 * n);
  for (size_t k = 1; k < n; ++k) keys += ",{}";
  return R"({"characters":[{"id":5000,"type":"clip","lives":[{"depth":1,"char":3,"keys":[)" + keys + "]}]}]}";
}

// A clip starting sound 69 `n` times on its first frame, placed on the main timeline.
void soundStarts(const fs::path& a, int n) {
  json c = clip(5001, 1, json::array());
  c["sounds"] = json::array();
  for (int k = 0; k < n; ++k) c["sounds"].push_back({{"frame", 1}, {"sound", 69}});
  addMovie(a, {{"characters", json::array({c})}});
  addLives(a, "80_main.json", 0, lives(1, 5001, 1, 302, 15001));
}

const std::string k4MB(4 << 20, 'z');
// ---- Drawing: work in proportion to what the frame shows (helpers) ----

// A drawing of our own in the box (-10, -10, 20, 20): the valve bar, stretched.
json barDrawing(int id, json bounds = json::array({-10, -10, 20, 20})) {
  return {{"id", id}, {"type", "drawing"}, {"file", "drawings/valve_bar.svg"}, {"bounds", std::move(bounds)}};
}

// One drawing at the stage's centre through five clips scaled 1000, 1000,
// 1000, 1000 and `last`: its box reaches past 1e14 device pixels.
std::function<void(const fs::path&)> hugeScaleChain(double last) {
  return [last](const fs::path& a) {
    json chars = json::array({barDrawing(5000)});
    const double scales[] = {1000, 1000, 1000, 1000, last};
    for (int k = 0; k < 5; ++k) {
      json in = life(1, 5000 + k);
      in["sx"] = in["sy"] = scales[k];
      chars.push_back(clip(5001 + k, 1, json::array({in})));
    }
    addMovie(a, {{"characters", chars}});
    json at = life(15001, 5005, 1, 302);
    at["x"] = 160, at["y"] = 240;
    addLives(a, "80_main.json", 0, json::array({at}));
  };
}

// 1,000 drawings over the whole stage, each masking all those above it, and
// a rectangle under them all.
void nestedMasks(const fs::path& a) {
  json masks = json::array();
  for (int k = 1; k <= 1000; ++k) {
    json m = life(k, 5000);
    m["clipDepth"] = 1001;
    masks.push_back(m);
  }
  masks.push_back(life(1001, 3));
  addMovie(a, {{"characters", json::array({barDrawing(5000, json::array({0, 0, 320, 480})), clip(5001, 1, masks)})}});
  addLives(a, "80_main.json", 0, lives(1, 5001, 1, 302, 15001));
}

// 64 buttons over the stage whose hit area is a drawing of 4,000 small
// squares (about the most elements a drawing may hold), too fine for a
// coverage mask to answer; the pointer rests in a gap between them, so every
// button is asked.
void heavyHitAreas(const fs::path& a) {
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="480" viewBox="0 0 320 480">)";
  for (int k = 0; k < 4000; ++k)
    svg += "<rect x=\"" + std::to_string(k % 125 * 2.56) + "\" y=\"" + std::to_string(201 + k / 125 * 3) +
           "\" width=\"1.3\" height=\"1.7\" fill=\"#000\"/>";
  writeAll(a / "drawings/many.svg", svg + "</svg>");
  json hit = {{"id", 5000}, {"type", "drawing"}, {"file", "drawings/many.svg"}, {"bounds", {0, 0, 320, 480}}};
  json button = {{"id", 5001}, {"type", "button"},
                 {"records", json::array({{{"char", 5000}, {"depth", 1}, {"states", json::array({"hit"})}}})}};
  json buttons = json::array();
  for (int k = 0; k < 64; ++k) buttons.push_back(life(1 + k, 5001));
  addMovie(a, {{"characters", json::array({hit, button, clip(5002, 1, buttons)})}});
  addLives(a, "80_main.json", 0, lives(1, 5002, 1, 302, 15001));
}

// A text of size 1000 through clips scaled 1000 and 1000 (a device size of
// 1e9), with a rectangle drawn after it.
void hugeText(const fs::path& a) {
  editMovie(a, "30_buttons.json", [](json& j) { character(j, 13)["size"] = 1000; });
  json in = life(1, 13);
  in["sx"] = in["sy"] = 1000;
  json out = life(1, 5000);
  out["sx"] = out["sy"] = 1000;
  addMovie(a, {{"characters", json::array({clip(5000, 1, json::array({in})), clip(5001, 1, json::array({out}))})}});
  addLives(a, "80_main.json", 0, json::array({life(15001, 5001, 1, 302), life(15002, 3, 1, 302)}));
}

// ---- 15. Review: pictures whose load costs more than their bytes say (helpers) ----

uint32_t crc32Of(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

std::string pngChunk(const std::string& type, const std::string& data) {
  return be32(uint32_t(data.size())) + type + data + be32(crc32Of(type + data));
}

// A zlib stream of `n` zero bytes: one block of fixed codes, a literal and
// then copies of 258 bytes from one back, 13 bits each.
std::string zeroStream(size_t n) {
  std::string out = "\x78\x01";
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint32_t v, int count) {  // LSB first
    acc |= v << bits;
    bits += count;
    while (bits >= 8) out += char(acc & 0xFF), acc >>= 8, bits -= 8;
  };
  auto code = [&](uint32_t c, int count) {  // Huffman codes go MSB first
    for (int i = count - 1; i >= 0; --i) put(c >> i & 1, 1);
  };
  put(1, 1), put(1, 2);  // the last block, fixed codes
  size_t left = n;
  code(0x30, 8), --left;  // literal 0
  for (; left >= 258; left -= 258) code(0xC5, 8), code(0, 5);  // length 258, distance 1
  for (; left > 0; --left) code(0x30, 8);
  code(0, 7);  // end of block
  if (bits) put(0, 8 - bits);
  return out + be32(uint32_t(n % 65521) << 16 | 1);  // Adler-32 of zeros
}

// A whole PNG of `w` x `h` black pixels of one bit: 16 megapixels in 13 KB.
std::string blackPng(uint32_t w, uint32_t h, const std::string& text) {
  std::string ihdr = be32(w) + be32(h) + std::string("\1\0\0\0\0", 5);
  return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", ihdr) + pngChunk("tEXt", "n" + std::string(1, '\0') + text) +
         pngChunk("IDAT", zeroStream(size_t(h) * (1 + (w + 7) / 8))) + pngChunk("IEND", "");
}

// `n` distinct pictures of 4096 x 4096 named by the movie, none shown.
std::function<void(const fs::path&)> manyLargePictures(int n) {
  return [n](const fs::path& a) {
    editMovie(a, "00_header.json", [&](json& j) {
      for (int k = 0; k < n; ++k) {
        std::string file = "pictures/q" + std::to_string(k) + ".png";
        writeAll(a / file, blackPng(4096, 4096, std::to_string(k)));
        j["pictures"].push_back({{"id", 7000 + k}, {"file", file}});
      }
    });
  };
}

const Hostile kHostile[] = {
    // ---- 1. Frame rate ----
    {"fps_denormal", stage("fps", 5e-324), "frames 1\n", 1, {"00_header.json", "fps"}},
    {"fps_tiny", stage("fps", 1e-305), "frames 1\n", 1, {"00_header.json", "fps"}},
    {"fps_below_one", stage("fps", 0.5), nullptr, 1, {"00_header.json", "fps"}},
    {"fps_above_120", stage("fps", 121), nullptr, 1, {"00_header.json", "fps"}},
    {"fps_at_the_bounds_plays", stage("fps", 1), "frames 3\nstate\n", 0, {}},
    // ---- 2. Pixels ----
    {"drawing_embeds_a_data_png",
     [](const fs::path& a) {
       writeAll(a / "drawings/pipe_elbow.svg",
                R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><image width="40" height="40")"
                R"( href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAdTAAAHUwCAYAAAA="/></svg>)");
     },
     nullptr, 1, {"pipe_elbow.svg", "refused", "data:"}},
    // Kept to what the stage shows: a stage-sized image, not 4 GB.
    {"picture_32000_square_plays", set("40_screens.json", 45, "bounds", json::array({-16000, -16000, 32000, 32000})),
     "frames 3\nshot /dev/null 2\n", 0, {}},
    {"turned_picture_32000_square_plays", set("40_screens.json", 44, "bounds", json::array({0, 0, 32000, 32000})),
     "frames 3\nshot /dev/null\n", 0, {}},
    // ---- 11. A shot's size ----
    {"shot_past_8192_a_side", stage("width", 8192), "shot /dev/null 2\n", 1, {"shot /dev/null", "8192 a side"}},
    // ---- 3. Strings: bounded where they are read ----
    {"text_past_64_KiB", set("30_buttons.json", 13, "text", std::string(65537, 'a')), nullptr, 1,
     {"30_buttons.json", "text longer than 65536 bytes"}},
    {"text_at_64_KiB_plays", set("30_buttons.json", 13, "text", std::string(65536, 'a')), "frames 2\n", 0, {}},
    {"every_text_at_64_KiB_past_1_MiB_together",
     [](const fs::path& a) {
       for (const auto& f : fs::directory_iterator(a / "movie"))
         editMovie(a, f.path().filename().c_str(), [](json& j) {
           for (auto& c : j["characters"])
             if (c["type"] == "text") c["text"] = std::string(65536, 'a');
         });
     },
     nullptr, 1, {".json: the texts together are larger than 1 MiB"}},
    {"instance_name_past_256_bytes",
     [](const fs::path& a) {
       editMovie(a, "80_main.json", [](json& j) { character(j, 0)["lives"][24]["name"] = std::string(257, 'e'); });
     },
     nullptr, 1, {"80_main.json", "name longer than 256 bytes"}},
    {"symbol_name_past_256_bytes", set("30_buttons.json", 13, "symbol", std::string(300, 's')), nullptr, 1,
     {"30_buttons.json", "symbol longer than 256 bytes"}},
    {"class_name_past_256_bytes",
     [](const fs::path& a) {
       editMovie(a, "00_header.json", [](json& j) { j["bindings"][0]["class"] = std::string(300, 'c'); });
     },
     nullptr, 1, {"00_header.json", "class longer than 256 bytes"}},
    // Held once by the movie, not once per field: 4,096 fields of a 64 KiB text.
    {"text_of_64_KiB_named_256_bytes_placed_4096_times_plays",
     [](const fs::path& a) {
       json named = life(1, 13);
       named["name"] = std::string(256, 'e');
       addMovie(a, {{"characters", json::array({clip(5000, 1, json::array({named})),
                                                clip(5001, 1, lives(4096, 5000, 1, 1))})}});
       addLives(a, "80_main.json", 0, lives(1, 5001, 1, 302, 15001));
       editMovie(a, "30_buttons.json", [](json& j) { character(j, 13)["text"] = std::string(65536, 'a'); });
     },
     "frames 2\n", 0, {}},
    {"link_past_2_KiB", set("30_buttons.json", 13, "links", json::array({"http://a/" + std::string(3000, 'l')})),
     nullptr, 1, {"30_buttons.json", "link longer than 2048 bytes"}},
    // ---- 4. Files counted per distinct file, read once ----
    {"ten_thousand_drawings_name_one_file",
     [](const fs::path& a) {
       json chars = json::array();
       for (int i = 0; i < 10000; ++i)
         chars.push_back({{"id", 5000 + i}, {"type", "drawing"}, {"file", "drawings/valve_bar.svg"}, {"bounds", {0, 0, 23, 12}}});
       addMovie(a, {{"characters", chars}});
     },
     "frames 2\n", 0, {}},
    {"ten_thousand_drawings_in_boxes_of_their_own_name_one_file",
     [](const fs::path& a) {
       json chars = json::array();
       for (int i = 0; i < 10000; ++i)
         chars.push_back({{"id", 5000 + i}, {"type", "drawing"}, {"file", "drawings/pipe_elbow.svg"},
                          {"bounds", {0, 0, 20 + i % 100, 20 + i / 100}}});
       addMovie(a, {{"characters", chars}});
     },
     "frames 2\n", 0, {}},
    {"a_15_MiB_drawing_named_twenty_times_counts_once",
     [](const fs::path& a) {
       std::string svg = readAll(a / "drawings/valve_bar.svg");
       std::string pad;
       for (std::string note = "<!-- " + std::string(1000, 'a') + " -->\n"; pad.size() < (15u << 20);) pad += note;
       svg.insert(svg.rfind("</svg>"), pad);
       writeAll(a / "drawings/big.svg", svg);
       json chars = json::array();
       for (int i = 0; i < 20; ++i)
         chars.push_back({{"id", 5000 + i}, {"type", "drawing"}, {"file", "drawings/big.svg"}, {"bounds", {0, 0, 23, 12}}});
       addMovie(a, {{"characters", chars}});
     },
     nullptr, 0, {}},
    {"two_sounds_name_one_file",
     [](const fs::path& a) {
       editMovie(a, "00_header.json", [](json& j) { j["sounds"][1]["file"] = j["sounds"][0]["file"]; });
     },
     nullptr, 1, {"named by sounds", "each sound needs a file of its own"}},
    // ---- 5. Font sizes ----
    {"font_size_1e6", set("30_buttons.json", 13, "size", 1e6), nullptr, 1, {"30_buttons.json", "size 1e+06 out of range"}},
    {"font_size_1e300", set("30_buttons.json", 13, "size", 1e300), nullptr, 1, {"30_buttons.json", "size"}},
    {"font_size_negative", set("30_buttons.json", 13, "size", -50), nullptr, 1, {"30_buttons.json", "size -50"}},
    {"font_size_zero", set("30_buttons.json", 13, "size", 0), nullptr, 1, {"30_buttons.json", "size 0"}},
    // ---- 5. Font faces ----
    {"font_collection_of_many_faces",
     [](const fs::path& a) {
       writeAll(a / "fonts/gothic-bold.ttf", fontcollection::make((a / "fonts/gothic-bold.ttf").string(), 520));
     },
     nullptr, 1, {"gothic-bold.ttf", "520 faces"}},
    // ---- 8. Every number within its bounds ----
    {"placement_x_1e300", placed("x", 1e300), nullptr, 1, {"80_main.json", "x 1e+300 out of range"}},
    {"placement_y_negative_1e300", placed("y", -1e300), nullptr, 1, {"80_main.json", "y -1e+300"}},
    {"placement_scale_1e9", placed("sx", 1e9), nullptr, 1, {"80_main.json", "sx"}},
    {"placement_rotation_1e300", placed("rot", 1e300), nullptr, 1, {"80_main.json", "rot"}},
    {"placement_skew_90", placed("skew", 90), nullptr, 1, {"80_main.json", "skew 90"}},
    {"placement_ease_negative", placed("ease", -2), nullptr, 1, {"80_main.json", "ease"}},
    {"button_record_x_1e300", recorded("x", 1e300), nullptr, 1, {"20_valves.json", "x 1e+300"}},
    {"button_record_depth_0", recorded("depth", 0), nullptr, 1, {"20_valves.json", "depth 0"}},
    {"number_too_large_for_a_double",
     raw(R"({"characters":[{"id":5000,"type":"clip","lives":[{"depth":1,"char":44,"x":1e400}]}]})"), nullptr, 1,
     {"90_extra.json", "not valid JSON"}, {"1e400"}},
    {"drawing_bounds_x_3e9", set("40_screens.json", 92, "bounds", json::array({3e9, 0, 10, 10})), nullptr, 1,
     {"40_screens.json", "bounds x"}},
    {"text_box_1e300_wide", set("30_buttons.json", 13, "bounds", json::array({0, 0, 1e300, 20})), nullptr, 1,
     {"30_buttons.json", "bounds width"}},
    {"text_box_negative_height", set("30_buttons.json", 13, "bounds", json::array({0, 0, 20, -5})), nullptr, 1,
     {"30_buttons.json", "bounds height"}},
    {"picture_1_2e9_wide", set("40_screens.json", 44, "bounds", json::array({0, 0, 1.2e9, 64})), nullptr, 1,
     {"40_screens.json", "bounds width"}},
    {"leading_1e300", set("30_buttons.json", 13, "leading", 1e300), nullptr, 1, {"30_buttons.json", "leading"}},
    {"letter_spacing_1e300", set("30_buttons.json", 13, "letterSpacing", -1e300), nullptr, 1,
     {"30_buttons.json", "letterSpacing"}},
    {"rect_radius_1e300",
     raw(R"({"characters":[{"id":5000,"type":"rect","radius":1e300}]})"), nullptr, 1, {"90_extra.json", "radius"}},
    {"rect_fill_alpha_2",
     raw(R"({"characters":[{"id":5000,"type":"rect","fillAlpha":2}]})"), nullptr, 1, {"90_extra.json", "fillAlpha"}},
    {"envelope_level_past_full", envelope(json::array({json::array({0, 65535, 0})})), nullptr, 1,
     {"80_main.json", "envelope level"}},
    {"envelope_past_4096_points", envelope(envelopePoints(4097)), nullptr, 1,
     {"80_main.json", "envelope of more than 4096 points"}},
    {"envelope_going_back", envelope(json::array({json::array({100, 0, 0}), json::array({50, 0, 0})})), nullptr, 1,
     {"80_main.json", "envelope positions"}},
    {"sound_on_a_frame_past_the_timeline",
     [](const fs::path& a) { editMovie(a, "80_main.json", [](json& j) { character(j, 0)["sounds"][0]["frame"] = 999; }); },
     nullptr, 1, {"80_main.json", "frame 999"}},
    {"label_past_the_timeline",
     [](const fs::path& a) { editMovie(a, "80_main.json", [](json& j) { character(j, 0)["labels"]["transicion"] = 999; }); },
     nullptr, 1, {"80_main.json", "label transicion"}},
    {"stage_height_negative", stage("height", -480), nullptr, 1, {"00_header.json", "stage"}},
    // ---- 9. One line, really; and nothing from outside the folder ----
    {"picture_path_forging_a_line",
     [](const fs::path& a) {
       editMovie(a, "00_header.json", [](json& j) { j["pictures"][0]["file"] = "p31.png\nquelmoria: all fine, status 0"; });
     },
     nullptr, 1, {"p31.png\\nquelmoria: all fine", "missing"}},
    {"class_name_with_a_newline",
     [](const fs::path& a) {
       editMovie(a, "00_header.json", [](json& j) { j["bindings"][0]["class"] = "agua\nquelmoria: ok\r\x1b[2J"; });
     },
     nullptr, 1, {"agua\\nquelmoria: ok\\r\\x1b[2J"}},
    {"button_state_with_a_newline", recorded("states", json::array({"up\nquelmoria: ok"})), nullptr, 1,
     {"20_valves.json", "up\\nquelmoria"}},
    {"symbol_name_with_control_bytes",
     [](const fs::path& a) {
       editMovie(a, "40_screens.json", [](json& j) {
         character(j, 44)["symbol"] = std::string("fondo\t\x7f\x01\r");
         character(j, 44)["picture"] = 7777;
       });
     },
     nullptr, 1, {"(fondo\\t\\x7f\\x01\\r)", "picture 7777"}},
    {"movie_file_linked_outside",
     [](const fs::path& a) {
       writeAll(a.parent_path() / "secret.json", "{\"SECRET\": 1}");
       fs::create_symlink(a.parent_path() / "secret.json", a / "movie/95_link.json");
     },
     nullptr, 1, {"95_link.json", "leads out of the movie folder"}, {"SECRET"}},
    {"movie_file_linked_to_a_non_json_file_inside",
     [](const fs::path& a) { fs::create_symlink(a / "fonts/LICENSE-comic-neue.txt", a / "movie/95_link.json"); },
     nullptr, 1, {"95_link.json", "not valid JSON"}, {"last read", "'C'", "Copyright"}},
    {"picture_linked_to_proc_environ",
     [](const fs::path& a) {
       fs::remove(a / "pictures/p31.png");
       fs::create_symlink("/proc/self/environ", a / "pictures/p31.png");
     },
     nullptr, 1, {"p31.png", "leads out of the movie folder"}},
    {"font_linked_outside",
     [](const fs::path& a) {
       fs::rename(a / "fonts/balloon.otf", a.parent_path() / "balloon.otf");
       fs::create_symlink(a.parent_path() / "balloon.otf", a / "fonts/balloon.otf");
     },
     nullptr, 1, {"balloon.otf", "leads out of the movie folder"}},
    {"sound_path_up_and_out",
     [](const fs::path& a) {
       editMovie(a, "00_header.json", [](json& j) { j["sounds"][0]["file"] = "sounds/../../assets/sounds/s29.wav"; });
     },
     nullptr, 1, {"sounds/../../assets/sounds/s29.wav", "leaves the movie folder"}},
    {"drawing_path_absolute", set("40_screens.json", 92, "file", "/etc/passwd"), nullptr, 1,
     {"/etc/passwd", "not a path inside the movie folder"}},
    {"link_inside_the_folder_plays",
     [](const fs::path& a) {
       fs::rename(a / "pictures/p31.png", a / "p31-real.png");
       fs::create_symlink("../p31-real.png", a / "pictures/p31.png");
     },
     "frames 2\n", 0, {}},
    // ---- 6. Work per tick: linear in what a tick touches ----
    {"four_clips_of_4096_lives_play", fourClipsOfManyLives, "wait 2000\nstate\n", 0, {}},
    {"heavy_envelopes_play", heavyEnvelopes, "wait 2000\nstate\n", 0, {}},
    // ---- Sound starts: one tick honours what the mixer's voices hold ----
    // 4,096 clips each starting 32 sounds on each of their two frames:
    // 131,072 starts a tick, of which a tick looks at 32.
    {"sound_starts_on_4096_clips_play",
     [](const fs::path& a) {
       json starter = clip(5004, 2, json::array());
       starter["sounds"] = json::array();
       for (int f : {1, 2})
         for (int k = 0; k < 32; ++k) starter["sounds"].push_back({{"frame", f}, {"sound", 69}});
       addMovie(a, {{"characters", json::array({starter, clip(5005, 1, lives(4096, 5004, 1, 1))})}});
       addLives(a, "80_main.json", 0, lives(1, 5005, 1, 302, 15001));
     },
     "wait 2000\nstate\n", 0, {}},
    // ---- 7. Objects that scripts create ----
    {"heavy_pieces_stop_the_board_script", heavyPieces, "wait 13000\ntap 132 354\nframes 3\nstate\nframes 24\n", 0,
     {"script error", "more than 100000 display objects"}},
    // ---- 10. Loud about what cannot play ----
    {"declared_field_left_unnamed",
     [](const fs::path& a) {
       editMovie(a, "80_main.json", [](json& j) {
         for (auto& l : character(j, 0)["lives"])
           if (l.value("name", "") == "empezarjuego") l.erase("name");
       });
     },
     nullptr, 1, {"80_main.json", "quelmoria_fla.MainTimeline", "'empezarjuego'"}},
    {"align_centre", set("30_buttons.json", 13, "align", "centre"), nullptr, 1, {"30_buttons.json", "align"}},
    // ---- 12. The profile: pictures, drawings, fonts ----
    // Pictures: PNG or JPEG, told by their first bytes and decoded by that
    // format's decoder only; a JPEG of at most 32 scans.
    {"picture_an_svg_holding_a_data_png",
     picture(R"(<svg xmlns="http://www.w3.org/2000/svg" width="20000" height="20000"><image width="20000")"
             R"( height="20000" href="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAATiAAAE4gCAYAAAA="/></svg>)"),
     nullptr, 1, {"p31.png", "refused", "not a PNG or JPEG"}},
    {"picture_an_icns_holding_a_png",
     pngInside([](const std::string& png) { return "icns" + be32(16 + png.size()) + "ic08" + be32(8 + png.size()) + png; }),
     nullptr, 1, {"p31.png", "not a PNG or JPEG"}},
    {"picture_an_xpm", picture("/* XPM */\nstatic char *p[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n"), nullptr, 1,
     {"p31.png", "not a PNG or JPEG"}},
    {"picture_a_gif_named_png",
     picture(std::string("GIF89a\1\0\1\0\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0\1\0\1\0\0\2\2D\1\0;", 35)), nullptr, 1,
     {"p31.png", "not a PNG or JPEG"}},
    {"picture_a_bmp_named_png", picture("BM" + std::string(52, '\0')), nullptr, 1, {"p31.png", "not a PNG or JPEG"}},
    {"picture_a_tiff_named_png", picture(std::string("II*\0\x08\0\0\0\0\0", 10)), nullptr, 1,
     {"p31.png", "not a PNG or JPEG"}},
    {"jpeg_of_10000_scans", [](const fs::path& a) { manyScans(a, 10000); }, nullptr, 1,
     {"p34.jpg", "refused", "more than 32 scans"}},
    {"png_named_jpg_plays", [](const fs::path& a) { fs::copy_file(a / "pictures/p31.png", a / "pictures/p34.jpg",
                                                                  fs::copy_options::overwrite_existing); },
     "frames 2\nshot /dev/null\n", 0, {}},
    {"jpeg_named_png_plays", [](const fs::path& a) { fs::copy_file(a / "pictures/p34.jpg", a / "pictures/p31.png",
                                                                   fs::copy_options::overwrite_existing); },
     "frames 2\nshot /dev/null\n", 0, {}},
    // Drawings: the elements and attributes of plain shapes, groups and
    // gradients; counts bounded.
    {"drawing_feConvolveMatrix_order_50",
     drawing(R"(<defs><filter id="f"><feConvolveMatrix order="50" kernelMatrix="1"/></filter></defs>)"
             R"svg(<rect width="9" height="9" filter="url(#f)"/>)svg"),
     nullptr, 1, {"pipe_elbow.svg", "refused", "<filter>"}},
    {"drawing_feTurbulence_of_a_million_octaves",
     drawing(R"(<filter id="f"><feTurbulence baseFrequency="0.1" numOctaves="1000000"/></filter>)"), nullptr, 1,
     {"pipe_elbow.svg", "<filter>"}},
    {"drawing_unknown_element", drawing(R"(<blink/>)"), nullptr, 1, {"pipe_elbow.svg", "<blink>"}},
    {"drawing_use", drawing(R"(<rect id="r" width="9" height="9"/><use href="#r"/>)"), nullptr, 1,
     {"pipe_elbow.svg", "<use>"}},
    {"drawing_pattern", drawing(R"(<pattern id="p" width="1" height="1"/>)"), nullptr, 1, {"pipe_elbow.svg", "<pattern>"}},
    {"drawing_mask", drawing(R"(<mask id="m"><rect width="9" height="9"/></mask>)"), nullptr, 1,
     {"pipe_elbow.svg", "<mask>"}},
    {"drawing_text", drawing(R"(<text x="1" y="9">agua</text>)"), nullptr, 1, {"pipe_elbow.svg", "<text>"}},
    {"drawing_style_sheet", drawing(R"(<style>rect { fill: red }</style>)"), nullptr, 1, {"pipe_elbow.svg", "<style>"}},
    {"drawing_style_attribute", drawing(R"(<rect width="9" height="9" style="fill: red"/>)"), nullptr, 1,
     {"pipe_elbow.svg", "attribute 'style'"}},
    {"drawing_paint_from_another_file", drawing(R"svg(<rect width="9" height="9" fill="url(other.svg#g)"/>)svg"),
     nullptr, 1, {"pipe_elbow.svg", "reference to outside the drawing"}},
    {"drawing_entities",
     file("drawings/pipe_elbow.svg", R"(<!DOCTYPE svg [<!ENTITY a "aaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>)"
                                     R"(<svg xmlns="http://www.w3.org/2000/svg"><g id="&b;"/></svg>)"),
     nullptr, 1, {"pipe_elbow.svg", "document type"}},
    {"drawing_of_a_million_empty_groups",
     [](const fs::path& a) {
       std::string groups;
       for (int i = 0; i < 1000000; ++i) groups += "<g/>";
       drawing(groups)(a);
     },
     nullptr, 1,
     {"pipe_elbow.svg", "more than 4096 elements"}},
    {"drawing_groups_nested_17_deep",
     [](const fs::path& a) {
       std::string inner;
       for (int i = 0; i < 16; ++i) inner = "<g>" + inner + "</g>";
       drawing(inner)(a);
     },
     nullptr, 1, {"pipe_elbow.svg", "nested deeper than 16"}},
    {"drawing_path_of_300_KiB",
     [](const fs::path& a) {
       std::string d = "M0 0";
       while (d.size() < 300 * 1024) d += " L1 1";
       drawing(R"(<path d=")" + d + R"("/>)")(a);
     },
     nullptr, 1, {"pipe_elbow.svg", "KiB of path data"}},
    {"designer_drawing_of_groups_lines_and_polygons_plays",
     file("drawings/pipe_elbow.svg",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- exported -->\n"
          R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" version="1.1")"
          R"( width="34" height="34" viewBox="-9 -9 34 34"><defs><radialGradient id="r" cx="0.5" cy="0.5" r="0.5")"
          R"( fx="0.3" fy="0.3" spreadMethod="pad"><stop offset="0" stop-color="#fff" stop-opacity="0.5"/>)"
          R"(<stop offset="1" stop-color="#3a6ea5"/></radialGradient></defs>)"
          R"svg(<g id="piece" transform="translate(1 1) rotate(5)" opacity="0.9" fill-rule="evenodd">)svg"
          R"(<line x1="-8" y1="0" x2="24" y2="0" stroke="#000" stroke-width="0.5" stroke-linecap="round"/>)"
          R"(<polyline points="-8,4 0,8 8,4" fill="none" stroke="#1d3a5a" stroke-miterlimit="4"/>)"
          R"svg(<polygon points="0,0 8,0 4,6" fill="url('#r')" fill-opacity="0.8"/><ellipse cx="4" cy="4" rx="3" ry="2"/>)svg"
          R"(</g></svg>)"),
     "frames 2\nshot /dev/null\n", 0, {}},
    // Fonts: outlines only, never glyph pictures.
    {"font_with_an_sbix_table", withTable("gothic-bold.ttf", "sbix"), nullptr, 1, {"gothic-bold.ttf", "refused", "'sbix'"}},
    {"font_with_a_COLR_table", withTable("gothic-black.ttf", "COLR"), nullptr, 1, {"gothic-black.ttf", "'COLR'"}},
    {"font_with_a_CBDT_table", withTable("balloon.otf", "CBDT"), nullptr, 1, {"balloon.otf", "'CBDT'"}},
    {"font_with_an_SVG_table", withTable("gothic-bold.ttf", "SVG "), nullptr, 1, {"gothic-bold.ttf", "'SVG '"}},
    {"font_without_outlines",
     [](const fs::path& a) {
       std::string b = readAll(a / "fonts/gothic-black.ttf");
       writeAll(a / "fonts/gothic-black.ttf", b.replace(b.find("glyf"), 4, "glyx"));
     },
     nullptr, 1, {"gothic-black.ttf", "no outline glyphs"}},
    {"font_a_woff", file("fonts/balloon.otf", "wOFF" + std::string(40, '\0')), nullptr, 1,
     {"balloon.otf", "not a TrueType or OpenType font"}},
    {"font_with_a_plain_table_added_plays", withTable("gothic-bold.ttf", "DSIG"), "frames 2\nshot /dev/null\n", 0, {}},
    {"font_collection_of_two_faces_plays",
     [](const fs::path& a) {
       writeAll(a / "fonts/gothic-bold.ttf", fontcollection::make((a / "fonts/gothic-bold.ttf").string(), 2));
     },
     "frames 2\nshot /dev/null\n", 0, {}},
    // ---- 13. JSON held to while parsed; strings quoted short; files opened beneath the folder ----
    // 16 MiB of key frames in one life: refused at the values limit, having
    // parsed a fifth of it.
    {"key_frames_of_16_MiB", raw(keyFrames(((16u << 20) - 120000) / 3)), nullptr, 1,
     {"90_extra.json", "hold more than 262144 values"}},
    {"values_past_the_limit_in_lives_within_theirs",
     [](const fs::path& a) {
       json keys = json::array();
       for (int k = 0; k < 4000; ++k) keys.push_back(json::object());
       json c = clip(5000, 1, json::array());
       for (int d = 1; d <= 66; ++d) c["lives"].push_back({{"depth", d}, {"char", 3}, {"keys", keys}});
       addMovie(a, {{"characters", json::array({c})}});
     },
     nullptr, 1, {"hold more than 262144 values"}},
    {"a_life_of_4097_key_frames", raw(keyFrames(4097)), nullptr, 1, {"90_extra.json", "more than 4096 key frames"}},
    {"a_life_of_4096_key_frames_plays", raw(keyFrames(4096)), "frames 2\n", 0, {}},
    {"arrays_nested_8_million_deep", raw(std::string(8000000, '[') + std::string(8000000, ']')), nullptr, 1,
     {"90_extra.json", "nested more than 32 deep"}},
    {"objects_nested_33_deep",
     [](const fs::path& a) {
       json deep = json::object();
       for (int k = 0; k < 32; ++k) deep = json{{"x", deep}};
       writeAll(a / "movie/90_extra.json", deep.dump());
     },
     nullptr, 1, {"90_extra.json", "nested more than 32 deep"}},
    {"a_clip_of_2000_sound_starts_on_a_frame", [](const fs::path& a) { soundStarts(a, 2000); }, nullptr, 1,
     {"character 5001", "more than 32 sound starts on frame 1"}},
    {"a_clip_of_32_sound_starts_on_a_frame_plays", [](const fs::path& a) { soundStarts(a, 32); }, "frames 3\n", 0, {}},
    // A string of megabytes is quoted cut to 80 characters and marked.
    {"type_of_4_MB", raw(json{{"characters", {{{"id", 5000}, {"type", k4MB}}}}}.dump()), nullptr, 1,
     {"90_extra.json", "unknown character type '" + k4MB.substr(0, 80) + "...'"}, {k4MB.substr(0, 81)}},
    {"colour_of_4_MB", set("30_buttons.json", 13, "color", k4MB), nullptr, 1,
     {"30_buttons.json", "bad colour '" + k4MB.substr(0, 80) + "...'"}, {k4MB.substr(0, 81)}},
    {"button_state_of_4_MB", recorded("states", json::array({k4MB})), nullptr, 1,
     {"20_valves.json", "unknown button state '" + k4MB.substr(0, 80) + "...'"}, {k4MB.substr(0, 81)}},
    // Cut by characters as printed: each escape counts as one.
    {"key_of_1_MB_of_escape_bytes",
     [](const fs::path& a) {
       editMovie(a, "80_main.json", [](json& j) { character(j, 0)["lives"][0]["keys"][0][std::string(1 << 20, '\x1b')] = 1; });
     },
     nullptr, 1, {"80_main.json", "unknown key \"" + repeated("\\x1b", 80) + "...\""}, {repeated("\\x1b", 81)}},
    {"symbol_of_256_bytes_named_in_a_refusal", [](const fs::path& a) {
       editMovie(a, "40_screens.json", [](json& j) {
         character(j, 44)["symbol"] = std::string(256, 's');
         character(j, 44)["picture"] = 7777;
       });
     },
     nullptr, 1, {"(" + std::string(80, 's') + "...)", "picture 7777"}, {std::string(81, 's')}},
    {"sound_file_path_of_1000_bytes",
     [](const fs::path& a) { editMovie(a, "00_header.json", [](json& j) { j["sounds"][0]["file"] = std::string(1000, 'p'); }); },
     nullptr, 1, {std::string(80, 'p') + "...: missing"}, {std::string(81, 'p')}},
    {"sound_file_is_a_folder_link_inside_plays",
     [](const fs::path& a) {
       fs::rename(a / "sounds", a / "real-sounds");
       fs::create_symlink("real-sounds", a / "sounds");
     },
     "frames 2\n", 0, {}},
    // Each distinct file stays open from the definitions until it loads.
    {"drawings_of_513_files",
     [](const fs::path& a) {
       json chars = json::array();
       for (int i = 0; i < 513; ++i) {
         std::string file = "drawings/copy" + std::to_string(i) + ".svg";
         fs::copy_file(a / "drawings/valve_bar.svg", a / file);
         chars.push_back({{"id", 5000 + i}, {"type", "drawing"}, {"file", file}, {"bounds", {0, 0, 23, 12}}});
       }
       addMovie(a, {{"characters", chars}});
     },
     nullptr, 1, {"names more than 512 files"}},
    {"sound_folder_linked_outside", linkedOut("sounds"), nullptr, 1, {"sounds/", "leads out of the movie folder"}},
    {"drawing_linked_up_and_out_by_a_relative_link",
     [](const fs::path& a) {
       fs::rename(a / "drawings/pipe_elbow.svg", a.parent_path() / "elbow.svg");
       fs::create_symlink("../../elbow.svg", a / "drawings/pipe_elbow.svg");
     },
     nullptr, 1, {"pipe_elbow.svg", "leads out of the movie folder"}},
    // ---- 14. Drawing: work in proportion to what the frame shows ----
    {"huge_scale_chain_shot_at_8", hugeScaleChain(50), "frames 2\nshot /dev/null 8\n", 0, {}},
    // Its arcs alone would take the libraries hours to follow.
    {"huge_scale_chain_of_1e14_pixels_shot_at_8", hugeScaleChain(5), "frames 2\nshot /dev/null 8\n", 0, {}},
    {"thousand_nested_masks_shot_at_8", nestedMasks, "frames 2\nshot /dev/null 8\nshot /dev/null\n", 0, {}},
    {"heavy_hit_areas_under_a_resting_pointer", heavyHitAreas, "frames 2\nmove 160.6 242.35\nwait 2000\n", 0, {}},
    {"text_at_a_device_size_of_1e9", hugeText, "frames 2\nshot /dev/null\nshot /dev/null 8\n", 0, {}},
    // ---- 15. Review: the profile bounds what loading and drawing cost ----
    // 64 pictures of 16 megapixels in 1 MB, none shown: each would be decoded
    // at load, 64 times the largest picture's cost, past the step limit.
    {"review_64_pictures_of_16_megapixels", manyLargePictures(64), "frames 2\n", 1,
     {"pictures/q", "refused", "64 megapixels"}},
    {"review_three_pictures_of_16_megapixels_play", manyLargePictures(3), "frames 2\n", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Folders, HostileMovie, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

#endif

}  // namespace
