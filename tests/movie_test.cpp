// The movie's content as the game relies on it: ids, bindings, named objects
// on the screens and the frames that scripts and the renderer depend upon.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "player/message.h"
#include "player/movie.h"
#include "tests/scratch.h"

namespace {

using player::CharKind;
using player::Life;
using player::Movie;
using player::Placement;

class MovieContent : public ::testing::Test {
 protected:
  // The movie is loaded once for the whole suite, and every test reads the shared object without
  // changing it.
  static void SetUpTestSuite() { movie_ = player::loadMovieDefinitions(QUELMORIA_ASSETS_DIR); }
  static void TearDownTestSuite() { movie_.reset(); }

  // Returns the timeline of character ch; id 0 is the main timeline, bound to MainTimeline in the
  // bindings test.
  static const player::Timeline& timeline(int ch) {
    const auto* c = movie_->character(ch);
    EXPECT_NE(c, nullptr) << ch;
    return c->timeline;
  }
  // The life placing `name` on a frame of a clip, or nullptr.
  static const Life* named(int ch, const std::string& name, int frame) {
    // Lives are searched in stored order, and the first one with that name whose from..to span
    // holds the frame wins.
    for (auto& l : timeline(ch).lives)
      if (l.name == name && l.from <= frame && frame <= l.to) return &l;
    return nullptr;
  }
  // When x is given, it picks among lives of the same character by their x on that frame, within
  // 1e-6; NAN accepts any position.
  static const Life* lifeOf(int clip, int character, int frame, double x = NAN) {
    for (auto& l : timeline(clip).lives)
      if (l.character == character && l.from <= frame && frame <= l.to &&
          (std::isnan(x) || std::abs(at(l, frame).x - x) < 1e-6))
        return &l;
    return nullptr;
  }
  static Placement at(const Life& l, int frame) { return l.at(frame); }

  // One movie is shared by every test and is released in TearDownTestSuite.
  static std::shared_ptr<Movie> movie_;
};
std::shared_ptr<Movie> MovieContent::movie_;

TEST_F(MovieContent, HeaderAndNamedIds) {
  EXPECT_EQ(movie_->width, 320);
  EXPECT_EQ(movie_->height, 480);
  EXPECT_EQ(movie_->fps, 24);
  EXPECT_EQ(timeline(0).frames, 302);
  EXPECT_EQ(timeline(0).labels.at("transicion"), 270);
  struct Expect {
    int id;
    CharKind kind;
    int frames;
  };
  for (auto e : {Expect{8, CharKind::Button, 0}, {9, CharKind::Clip, 3}, {16, CharKind::Button, 0},
                 {17, CharKind::Clip, 3}, {28, CharKind::Button, 0}, {30, CharKind::Clip, 13},
                 {33, CharKind::Clip, 25}, {84, CharKind::Clip, 125}, {92, CharKind::Drawing, 0},
                 {95, CharKind::Clip, 40}, {101, CharKind::Button, 0}, {106, CharKind::Clip, 3},
                 {107, CharKind::Button, 0}, {116, CharKind::Button, 0}, {120, CharKind::Clip, 2},
                 {127, CharKind::Button, 0}, {132, CharKind::Button, 0}, {135, CharKind::Clip, 1},
                 {146, CharKind::Button, 0}, {152, CharKind::Button, 0}, {158, CharKind::Button, 0},
                 {164, CharKind::Clip, 2}}) {
    const auto* c = movie_->character(e.id);
    ASSERT_NE(c, nullptr) << e.id;
    EXPECT_EQ(c->kind, e.kind) << e.id;
    // A frames value of 0 skips the frame count; the buttons and the drawing use 0.
    if (e.frames) { EXPECT_EQ(c->timeline.frames, e.frames) << e.id; }
  }
  // Fonts, sounds and pictures are kept in maps keyed by id, so count tells whether an id is
  // present.
  for (int f : {23, 111, 77}) EXPECT_TRUE(movie_->fonts.count(f)) << f;
  for (int s : {69, 72, 94, 119, 29}) EXPECT_TRUE(movie_->sounds.count(s)) << s;
  for (int p : {31, 34, 86, 89}) EXPECT_TRUE(movie_->pictures.count(p)) << p;
  // One number space for every kind.
  for (auto& [id, _] : movie_->characters) {
    // Character ids must not collide with font, sound or picture ids, and none may exceed 164.
    EXPECT_FALSE(movie_->fonts.count(id) || movie_->sounds.count(id) || movie_->pictures.count(id)) << id;
    EXPECT_LE(id, 164);
  }
}

TEST_F(MovieContent, Bindings) {
  const std::pair<int, std::string> want[] = {
      {30, "agua"}, {17, "codo"}, {9, "recta"}, {0, "quelmoria_fla.MainTimeline"}, {84, "quelmoria_fla.S_22"},
      {120, "quelmoria_fla.S_40"}, {106, "quelmoria_fla.rectacopia_34"}, {164, "quelmoria_fla.S_54"}};
  // The frame on which each binding applies, matched to want by position, because bindings are
  // compared in stored order.
  const int frames[] = {1, 1, 1, 1, 138, 300, 300, 302};
  ASSERT_EQ(movie_->bindings.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(movie_->bindings[i].character, want[i].first);
    EXPECT_EQ(movie_->bindings[i].className, want[i].second);
    EXPECT_EQ(movie_->bindings[i].frame, frames[i]);
  }
}

TEST_F(MovieContent, NamedObjectsOnTheScreens) {
  struct Named {
    int frame;
    const char* name;
    int character;  // -1: any
    double x, y;
  };
  // The two box characters are read from frame 301 and must then be the same on 302.
  const int caja_nivel = named(0, "caja_nivel", 301)->character;
  const int caja_tiempo = named(0, "caja_tiempo", 301)->character;
  for (auto n : {Named{300, "empezarjuego", 101, 89.5, 333.95}, {300, "tuberiafin", 120, 17.6, 425.5},
                 {301, "reiniciar", -1, 143, 441}, {301, "empezar", -1, 37.05, 444},
                 {301, "caja_nivel", caja_nivel, 256.95, 157.25}, {301, "caja_tiempo", caja_tiempo, 253.95, 237.25},
                 {301, "tuberiafin", 120, 17.6, 425.5}, {301, "comprobar", 146, 235, 60},
                 {302, "nuevo", -1, 34.9, 444}, {302, "caja_nivel", caja_nivel, 256.95, 157.25},
                 {302, "caja_tiempo", caja_tiempo, 253.95, 237.25}, {302, "botonsiguientenivel", 116, 17.6, 725.5},
                 {302, "panelfinal", 164, 135, 245.05}}) {
    const Life* l = named(0, n.name, n.frame);
    ASSERT_NE(l, nullptr) << n.name << " on " << n.frame;
    // An entry with character -1 skips the character check and tests only the position.
    if (n.character >= 0) { EXPECT_EQ(l->character, n.character) << n.name; }
    EXPECT_NEAR(at(*l, n.frame).x, n.x, 1e-9) << n.name;
    EXPECT_NEAR(at(*l, n.frame).y, n.y, 1e-9) << n.name;
    // Each entry into 301 or 302 makes its named objects anew.
    if (n.frame >= 301) { EXPECT_EQ(l->from, l->to) << n.name; }
  }
  // The button clips hold the buttons the game listens on.
  EXPECT_EQ(timeline(named(0, "reiniciar", 301)->character).lives.at(0).character, 127);
  EXPECT_EQ(timeline(named(0, "empezar", 301)->character).lives.at(0).character, 132);
  EXPECT_EQ(timeline(named(0, "nuevo", 302)->character).lives.at(0).character, 152);
  // This is an exact compare on a double, so the stored value must be exactly 0.611771.
  EXPECT_EQ(at(*named(0, "panelfinal", 302), named(0, "panelfinal", 302)->from).scaleX, 0.611771);
  // Kept across the screens: background button, board backing, the two boxes.
  EXPECT_EQ(lifeOf(0, 135, 301, 239.4), lifeOf(0, 135, 302, 239.4));
  // The pointers were already shown equal; this assert also rules out both being null, which means
  // one life spans 301 and 302.
  ASSERT_NE(lifeOf(0, 135, 301, 239.4), nullptr);
  for (auto& l : timeline(0).lives) {
    // Any life present on 300 that runs past it must last to 302 and must have begun at 270, so
    // what is carried into the game screens appears with the crossfade.
    if (l.from <= 300 && l.to > 300) { EXPECT_EQ(l.to, 302) << "depth " << l.depth; }
    if (l.to >= 301 && l.from <= 300) { EXPECT_EQ(l.from, 270) << "depth " << l.depth; }
  }
}

// Alpha runs from 0 to 256. Fading lives fall linearly over 30 frames and reach 0 at frame 300;
// rising lives climb over 31 frames starting from 0 at frame 270.
TEST_F(MovieContent, CrossfadeOpacities) {
  const auto& tl = timeline(0);
  const Life* backdrop = nullptr;
  const Life* backing = nullptr;
  const Life* wall = nullptr;
  for (auto& l : tl.lives) {
    auto* c = movie_->character(l.character);
    // Lives are found by the picture their bitmap shows; the wall is the button life that starts
    // at 270.
    if (c->kind == CharKind::Bitmap && c->picture == 34) backdrop = &l;
    if (c->kind == CharKind::Bitmap && c->picture == 89) backing = &l;
    if (l.from == 270 && c->kind == CharKind::Button) wall = &l;
  }
  ASSERT_TRUE(backdrop && backing && wall);
  const Life* tagline = lifeOf(0, 84, 270);
  ASSERT_NE(tagline, nullptr);
  for (int f : {270, 285, 299, 300}) {
    // Example at f = 285: fading = round(256 * 15 / 30) = 128, and rising = round(256 * 15 / 31) =
    // round(123.87) = 124.
    int fading = int(std::lround(256.0 * (300 - f) / 30));
    int rising = int(std::lround(256.0 * (f - 270) / 31));
    EXPECT_EQ(at(*backdrop, f).alpha, fading) << f;
    EXPECT_EQ(at(*tagline, f).alpha, fading) << f;
    EXPECT_EQ(at(*backing, f).alpha, rising) << f;
    EXPECT_EQ(at(*wall, f).alpha, rising) << f;
  }
  // At frame 300 the rising value is round(256 * 30 / 31) = round(247.74) = 248, and only frame
  // 301 reaches the full 256.
  EXPECT_EQ(at(*wall, 300).alpha, 248);
  EXPECT_EQ(at(*wall, 301).alpha, 256);
  EXPECT_EQ(at(*backing, 301).alpha, 256);
  EXPECT_DOUBLE_EQ(at(*wall, 301).scaleX, 0.3501);
  // Every intro object fades with the backdrop and is gone by 301.
  for (auto& l : tl.lives)
    if (l.from >= 2 && l.from < 270) {
      EXPECT_EQ(l.to <= 300, true);
      if (l.to == 300) { EXPECT_EQ(at(l, 285).alpha, 128) << "depth " << l.depth; }
    }
  // Sounds are keyed by frame, and each frame holds a list of sound starts.
  ASSERT_EQ(tl.sounds.at(6).at(0).sound, 69);
  ASSERT_EQ(tl.sounds.at(77).at(0).sound, 72);
}

TEST_F(MovieContent, EndPipeFrames) {
  const Life* b = named(120, "botonsiguientenivel", 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, named(120, "botonsiguientenivel", 2));  // one object on both frames
  EXPECT_EQ(b->character, 116);
  // On frame 1 the button sits lower and is mostly transparent (77 of 256); frame 2 moves it up
  // and makes it fully opaque.
  EXPECT_EQ(at(*b, 1).y, 300);
  EXPECT_EQ(at(*b, 1).alpha, 77);
  EXPECT_DOUBLE_EQ(at(*b, 2).x, 17.65);
  EXPECT_DOUBLE_EQ(at(*b, 2).y, 18.5);
  EXPECT_DOUBLE_EQ(at(*b, 2).scaleY, 0.458328);
  EXPECT_EQ(at(*b, 2).alpha, 256);
  EXPECT_EQ(timeline(120).sounds.at(2).at(0).sound, 119);
  EXPECT_EQ(timeline(120).livesOn(2).size(), 3u);  // elbow, stream, button
}

TEST_F(MovieContent, WaterClipFrames) {
  const auto& tl = timeline(30);
  // The three lives are taken by stored index, so the order in the movie matters.
  ASSERT_EQ(tl.lives.size(), 3u);
  const Life& shield = tl.lives[0];
  const Life& splash = tl.lives[1];
  const Life& retry = tl.lives[2];
  EXPECT_EQ(retry.name, "intentardenuevo");
  EXPECT_EQ(retry.character, 28);
  for (const Life* l : {&shield, &splash, &retry}) EXPECT_EQ(l->to, 13);
  EXPECT_NEAR(at(shield, 2).scaleX, 0.102036, 1e-4);
  EXPECT_NEAR(at(shield, 2).scaleY, 0.101547, 1e-4);
  EXPECT_DOUBLE_EQ(at(shield, 2).x, -20.7);
  EXPECT_DOUBLE_EQ(at(shield, 2).y, -31.05);
  EXPECT_EQ(at(splash, 2).alpha, 252);
  EXPECT_EQ(at(splash, 13).alpha, 207);
  EXPECT_DOUBLE_EQ(at(shield, 13).x, -160);
  // The shield stays at alpha 0 on every frame of the clip while still being placed and moved.
  for (int f = 1; f <= 13; ++f) EXPECT_EQ(at(shield, f).alpha, 0);
  EXPECT_DOUBLE_EQ(at(retry, 13).scaleX, 1);
  const auto& water = tl.sounds.at(1).at(0);
  EXPECT_EQ(water.sound, 29);
  // value() throws if the sound has no out point, and gtest reports that throw as a failure.
  EXPECT_EQ(water.outPoint.value(), 204020u);
}

TEST_F(MovieContent, PiecesAndTagline) {
  // Each piece clip has a single life spanning frames 1 to 3.
  for (int piece : {9, 17, 106}) {
    const auto& tl = timeline(piece);
    ASSERT_EQ(tl.lives.size(), 1u);
    EXPECT_EQ(tl.lives[0].from, 1);
    EXPECT_EQ(tl.lives[0].to, 3);
  }
  for (int b : {8, 16}) {
    const auto& recs = movie_->character(b)->records;
    // This assert guards the recs[0] and recs[1] lookups below.
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[0].place.alpha, 0);       // the cell square: unseen, yet hit
    EXPECT_EQ(recs[0].states & 8u, 8u);
    EXPECT_EQ(recs[1].place.alpha, 51);      // red tint only when hovered or pressed
    EXPECT_EQ(recs[1].states & 1u, 0u);
  }
  // The decorative valves hold the straight piece and its hit area a clean
  // quarter turn anticlockwise.
  for (int valve : {107, 158}) {
    int held = 0;
    for (const auto& r : movie_->character(valve)->records)
      if (r.character == 106 || r.character == 8) {
        ++held;
        EXPECT_EQ(r.place.rotation, -90) << valve << " holds " << r.character;
      }
    // Exactly two records must match, one for the piece and one for its hit area.
    EXPECT_EQ(held, 2) << valve;
  }
  const auto& tag = timeline(84);
  // The tagline fades in, with alpha 3 one frame after it appears and 253 at 73 frames.
  EXPECT_EQ(at(tag.lives.at(0), tag.lives.at(0).from + 1).alpha, 3);
  EXPECT_EQ(at(tag.lives.at(0), tag.lives.at(0).from + 73).alpha, 253);
  const Life* mask = nullptr;
  for (auto& l : tag.lives)
    if (l.clipDepth) mask = &l;
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(mask->clipDepth, 7);
  EXPECT_DOUBLE_EQ(at(*mask, 100).skew, 40.6);
  EXPECT_DOUBLE_EQ(at(*mask, 125).x, 94.25);
  const auto& spin = timeline(33).lives.at(0);
  // Clip 33's rotation is 15 one frame in and 0 again 24 frames in.
  EXPECT_DOUBLE_EQ(at(spin, spin.from + 1).rotation, 15);
  EXPECT_DOUBLE_EQ(at(spin, spin.from + 24).rotation, 0);
}

// ---- Files: opened beneath the movie folder ----

namespace fs = std::filesystem;

// The first bytes of the file `rel` opens to beneath `dir`, or "errno N".
std::string openedBeneath(const scratch::Dir& dir, const std::string& rel) {
  // The folder is opened with O_PATH as an anchor, and its canonical path is passed alongside it.
  int dirFd = ::open(dir.str().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int fd = player::openBeneath(dirFd, rel, fs::canonical(dir.path()).string());
  // errno is saved before close, which could change it.
  int e = errno;
  ::close(dirFd);
  if (fd < 0) return "errno " + std::to_string(e);
  char b[16] = {};
  // At most 16 bytes are read, and a failed read gives an empty string.
  ssize_t n = ::read(fd, b, sizeof b);
  ::close(fd);
  return std::string(b, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(OpenBeneath, FollowsLinksThatStayInsideAndNoOther) {
  scratch::Dir outside("quelmoria-outside");
  outside.write("secret", "SECRET");
  scratch::Dir dir("quelmoria-folder");
  dir.write("sub/real", "REAL");
  fs::create_symlink("real", dir.path() / "sub/relative");
  fs::create_symlink("../sub/real", dir.path() / "sub/up_and_back");
  fs::create_symlink(dir.path() / "sub/real", dir.path() / "absolute_inside");
  fs::create_symlink("sub", dir.path() / "linked_folder");
  fs::create_symlink(outside.path() / "secret", dir.path() / "absolute_out");
  fs::create_symlink("../" + outside.path().filename().string() + "/secret", dir.path() / "relative_out");
  fs::create_symlink(outside.path(), dir.path() / "folder_out");
  fs::create_symlink("/proc/self/environ", dir.path() / "proc");
  fs::create_symlink("loop", dir.path() / "loop");
  // Links and .. steps that resolve outside the folder give EXDEV, whether absolute, relative or
  // through a linked folder. Links that land inside are followed, even by way of .. or an absolute
  // path. A missing name gives ENOENT, and a link to itself gives ELOOP.
  const std::string exdev = "errno " + std::to_string(EXDEV);
  struct Case {
    const char* rel;
    std::string gives;
  } cases[] = {
      {"sub/real", "REAL"},           {"sub/relative", "REAL"},      {"sub/up_and_back", "REAL"},
      {"absolute_inside", "REAL"},    {"linked_folder/real", "REAL"}, {"absolute_out", exdev},
      {"relative_out", exdev},        {"folder_out/secret", exdev},  {"proc", exdev},
      {"../secret", exdev},           {"sub/../../secret", exdev},
      {"missing", "errno " + std::to_string(ENOENT)}, {"loop", "errno " + std::to_string(ELOOP)},
  };
  for (const auto& c : cases) EXPECT_EQ(openedBeneath(dir, c.rel), c.gives) << c.rel;
}

// A sound file swapped to and fro between itself and a link out while the
// movie loads again and again: what is read is always the file inside, or
// the load is refused; never the file outside.
TEST(OpenBeneath, AFileSwappedForALinkOutIsNeverReadOutside) {
  scratch::Dir outside("quelmoria-outside");
  std::string secret = outside.write("secret.wav", "SECRET");
  scratch::Dir dir("quelmoria-folder");
  // A minimal movie with one sound, s.wav, and one clip.
  dir.write("movie/a.json", R"({"sounds":[{"id":1,"file":"s.wav"}],"characters":[{"id":0,"type":"clip"}]})");
  dir.write("real.wav", "INSIDE");
  fs::path name = dir.path() / "s.wav";
  fs::create_symlink("real.wav", dir.path() / "in.link");
  fs::create_symlink(secret, dir.path() / "out.link");
  // s.wav starts as a copy of in.link, pointing at real.wav.
  fs::copy_symlink(dir.path() / "in.link", name);
  std::atomic<bool> done{false};
  // The new link is made under next.link and then renamed over s.wav. Because rename replaces it
  // in one step, s.wav is always one of the two links.
  std::thread swapper([&] {
    for (int k = 0; !done; ++k) {
      fs::copy_symlink(dir.path() / (k % 2 ? "in.link" : "out.link"), dir.path() / "next.link");
      fs::rename(dir.path() / "next.link", name);
    }
  });
  int read = 0, refused = 0;
  for (int k = 0; k < 400; ++k) {
    try {
      auto m = player::loadMovieDefinitions(dir.str());
      std::string bytes = player::readFile(m->files.at(0));
      EXPECT_EQ(bytes, "INSIDE");
      ++read;
    } catch (const player::LoadError& e) {
      // A refused load must carry the message about leaving the folder, not some other error.
      EXPECT_NE(std::string(e.what()).find("leads out of the movie folder"), std::string::npos) << e.what();
      ++refused;
    }
  }
  done = true;
  swapper.join();
  // Every one of the 400 loads ended either in a read of the inside file or in a refusal.
  EXPECT_EQ(read + refused, 400);
}

// ---- JSON: held to while parsed ----

std::string loadError(const std::string& text) {
  // Returns the LoadError message, or an empty string if the parse succeeds.
  player::Movie m;
  try {
    player::parseMovieJson(m, text, "m.json");
  } catch (const player::LoadError& e) {
    return e.what();
  }
  return {};
}

TEST(MovieJson, LimitsHoldWhileParsing) {
  // Thirty-three nested arrays inside the object go past the limit of 32.
  std::string deep = std::string(33, '[') + std::string(33, ']');
  EXPECT_EQ(loadError("{\"characters\":" + deep + "}"), "m.json: nested more than 32 deep");
  // The input is 8 million unclosed brackets. Getting the same message shows that depth is checked
  // while reading, not when the input ends.
  EXPECT_EQ(loadError(std::string(8000000, '[')), "m.json: nested more than 32 deep");
  std::string flat = "{\"characters\":[";
  // The zeros plus the last 0, the array and the object give more than kMaxJsonValues values.
  for (size_t k = 0; k < player::kMaxJsonValues; ++k) flat += "0,";
  flat += "0]}";
  EXPECT_EQ(loadError(flat),
            "m.json: the movie files together hold more than " + std::to_string(player::kMaxJsonValues) + " values");
  // Counted over all the movie's files: each of these two is well within.
  auto clip = [](int id) {
    std::string keys = "{}";
    for (int k = 1; k < 4000; ++k) keys += ",{}";
    std::string lives = "{\"depth\":1,\"char\":0,\"keys\":[" + keys + "]}";
    // Each life holds 4000 key objects, and there are kMaxJsonValues * 6 / 10 / 4000 lives, so one
    // file uses about 60 percent of the limit.
    for (size_t k = 1; k < player::kMaxJsonValues * 6 / 10 / 4000; ++k) lives += ",{\"depth\":" + std::to_string(k + 1) + ",\"char\":0,\"keys\":[" + keys + "]}";
    return "{\"characters\":[{\"id\":" + std::to_string(id) + ",\"type\":\"clip\",\"lives\":[" + lives + "]}]}";
  };
  player::Movie m;
  // The same Movie m carries the count from a.json into b.json, so the second file tips the total
  // over the limit.
  EXPECT_NO_THROW(player::parseMovieJson(m, clip(1), "a.json"));
  EXPECT_THROW(player::parseMovieJson(m, clip(2), "b.json"), player::LoadError);
}

// ---- Messages: strings from the movie cut short ----

TEST(Excerpt, CutsLongStringsAndKeepsShortOnes) {
  // A tab becomes \t and the byte 0x01 becomes \x01.
  EXPECT_EQ(player::excerpt("fondo\t\x01"), "fondo\\t\\x01");
  // Exactly 80 characters are kept whole, with no ellipsis.
  EXPECT_EQ(player::excerpt(std::string(80, 'a')), std::string(80, 'a'));
  // 4 << 20 is 4194304 characters, cut to 80 followed by "...".
  EXPECT_EQ(player::excerpt(std::string(4 << 20, 'a')), std::string(80, 'a') + "...");
  // Counted in characters: an escape or a UTF-8 sequence is never split.
  EXPECT_EQ(player::excerpt(std::string(79, 'a') + "\n\n"), std::string(79, 'a') + "\\n...");
  std::string n;
  for (int k = 0; k < 100; ++k) n += "\xc3\xb1";  // ñ
  // There are 100 two-byte sequences; 80 characters are 160 bytes, followed by "...".
  EXPECT_EQ(player::excerpt(n), n.substr(0, 160) + "...");
}

}  // namespace
