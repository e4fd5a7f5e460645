// Bad assets: a missing or damaged file stops the program at start-up with
// one line naming the file and status 1; and the inputs the fuzzers found,
// each now a clean LoadError.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "player/movie.h"
#include "player/render.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

void expectLoadErrorNaming(const std::function<void()>& f, const std::string& name, const std::string& what) {
  try {
    f();
    ADD_FAILURE() << what << ": no LoadError";
  } catch (const player::LoadError& e) {
    EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << what << ": " << e.what();
  }
}

// ---- Fuzzer findings -------------------------------------------------------

TEST(FuzzFindings, MovieNumbersThatDoNotFitTheirFieldAreDamage) {
  // The first case is the fuzzer's: a float too large for an unsigned count.
  const char* cases[] = {
      R"({"sounds":[{"id":1,"file":"a.wav","samples":7.77778e+64}]})",
      R"({"sounds":[{"id":1,"file":"a.wav","samples":-1}]})",
      R"({"sounds":[{"id":1e300,"file":"a.wav"}]})",
      R"({"stage":{"width":1e10}})",
      R"({"pictures":[{"id":1,"file":"p.png","width":2.5,"height":2}]})",
      R"({"characters":[{"id":1,"type":"clip","frames":-1e20}]})",
      R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":1,"char":1,"alpha":1e40}]}]})",
      R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":1,"char":1,"keys":[{"f":9e18}]}]}]})",
      R"({"characters":[{"id":1,"type":"clip","sounds":[{"frame":1,"sound":1,"out":-3.0}]}]})",
      R"({"characters":[{"id":1,"type":"clip","sounds":[{"frame":1,"sound":1,"envelope":[[0,70000,0]]}]}]})",
      R"({"characters":[{"id":1,"type":"clip","labels":{"a":"uno"}}]})",
  };
  for (const char* text : cases) {
    player::Movie m;
    expectLoadErrorNaming([&] { player::parseMovieJson(m, text, "pelicula.json"); }, "pelicula.json", text);
  }
  // Whole numbers written as floats still read.
  player::Movie m;
  player::parseMovieJson(m, R"({"stage":{"width":240.0},"sounds":[{"id":2,"file":"a.wav","samples":1e3}]})", "p");
  EXPECT_EQ(m.width, 240);
  EXPECT_EQ(m.sounds.at(2).samples, 1000u);
}

TEST(FuzzFindings, WavWithAnEmptyDataChunkIsDamage) {
  // The fuzzer's input, cut to what matters: a data chunk of length 0 (and
  // one shorter than a sample).
  std::string fmt = std::string("fmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0", 24);
  for (std::string data : {std::string("data\0\0\0\0", 8), std::string("data\x01\0\0\0\x07\0", 10)}) {
    std::string body = "WAVE" + fmt + data;
    std::string bytes = "RIFF" + std::string(4, '\0') + body;
    player::SoundDef s;
    expectLoadErrorNaming([&] { player::parseWav(s, bytes, "vacio.wav"); }, "vacio.wav", "empty data");
  }
}

// A scratch file for loaders that read by path.
class ScratchFile {
 public:
  ScratchFile(const std::string& name, const std::string& bytes)
      : path_(fs::temp_directory_path() / ("quelmoria-bad-" + std::to_string(getpid()) + "-" + name)) {
    writeAll(path_, bytes);
  }
  ~ScratchFile() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

TEST(FuzzFindings, PictureClaimingGigapixelsIsRefusedBeforeDecoding) {
  // The fuzzer's input was a small JPEG whose header claimed 3 GB of
  // pixels; here a valid one gets the largest size its header can hold.
  std::string jpeg = readAll(fs::path(FUZZ_CORPUS_DIR) / "fuzz_picture/small.jpg");
  size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\xff\xff\xff\xff");
  ScratchFile f("huge.jpg", jpeg);
  player::PictureDef def;
  expectLoadErrorNaming([&] { player::loadPictureFile(def, f.path()); }, "huge.jpg", "huge picture");
  EXPECT_EQ(def.native, nullptr);
}

TEST(FuzzFindings, LoaderErrorsAreOneLine) {
  ScratchFile svg("cut.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<rect width=\"1\"");
  ScratchFile png("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + "IEND");
  auto expectOneLine = [](const std::function<void()>& f, const char* what) {
    try {
      f();
      ADD_FAILURE() << what << ": no LoadError";
    } catch (const player::LoadError& e) {
      EXPECT_EQ(std::string(e.what()).find_first_of("\r\n"), std::string::npos) << what << ": " << e.what();
    }
  };
  player::CharacterDef drawing;
  expectOneLine([&] { player::loadDrawingFile(drawing, svg.path()); }, "drawing");
  // Drawings in other encodings went through a converter that printed its
  // own lines; they are refused before parsing.
  for (std::string bytes : {std::string("<\0\0\0\xe7\xe7", 6), std::string("<?xml version='1.0' encoding='UTF-16'?><svg/>"),
                            std::string("<svg>\xe7\xe7</svg>")}) {
    ScratchFile odd("odd.svg", bytes);
    expectLoadErrorNaming([&] { player::loadDrawingFile(drawing, odd.path()); }, "odd.svg", "not UTF-8");
  }
  player::PictureDef picture;
  expectOneLine([&] { player::loadPictureFile(picture, png.path()); }, "picture");
}

// ---- The program on damaged assets ----------------------------------------

#ifdef QUELMORIA_BIN

// ZeroHead: NULs after the first byte, which makes the XML parser take the
// file for UCS-4 (the svg fuzzer's finding: the parser printed on stderr).
enum class Damage { Truncate, Garble, Delete, ZeroHead };

struct Case {
  const char* file;  // relative to the assets folder
  Damage damage;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

struct Outcome {
  int status = -1;
  std::string err;
};

// A scratch copy of the real assets, removed afterwards.
class DamagedAssets : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("quelmoria-bad-assets-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::copy(QUELMORIA_ASSETS_DIR, assets(), fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path assets() const { return root_ / "assets"; }

  void damage(const Case& c) const {
    fs::path p = assets() / c.file;
    ASSERT_TRUE(fs::exists(p)) << p;
    switch (c.damage) {
      case Damage::Truncate: {
        std::string bytes = readAll(p);
        writeAll(p, bytes.substr(0, bytes.size() / 2));
        break;
      }
      case Damage::Garble: {
        std::string bytes = readAll(p);
        for (size_t i = bytes.size() / 3; i < bytes.size(); i += 7) bytes[i] = '\x9c';
        writeAll(p, bytes);
        break;
      }
      case Damage::Delete:
        fs::remove(p);
        break;
      case Damage::ZeroHead: {
        std::string bytes = readAll(p);
        bytes.replace(1, 3, std::string(3, '\0'));
        writeAll(p, bytes);
        break;
      }
    }
  }

  // Runs the program headless on the copy with an empty script. Under the
  // leak checker the suppression summary would add lines of its own.
  Outcome run() const {
    fs::path errFile = root_ / "stderr.txt";
    std::string cmd = std::string("LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" '") + QUELMORIA_BIN + "' --headless --assets '" + assets().string() +
                      "' </dev/null >/dev/null 2>'" + errFile.string() + "'";
    int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    o.err = readAll(errFile);
    return o;
  }

 private:
  fs::path root_;
  static inline int counter_ = 0;
};

TEST_F(DamagedAssets, IntactCopyStartsCleanly) {
  Outcome o = run();
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

TEST_P(DamagedAssets, StartUpStopsWithOneLineNamingTheFile) {
  const Case& c = GetParam();
  damage(c);
  Outcome o = run();
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_FALSE(o.err.empty() || o.err.back() != '\n') << o.err;
  EXPECT_NE(o.err.find(c.file), std::string::npos) << o.err;
}

const Case kCases[] = {
    {"pictures/p31.png", Damage::Truncate},    {"pictures/p34.jpg", Damage::Truncate},
    {"drawings/valve_bar.svg", Damage::Truncate}, {"drawings/splash.svg", Damage::Garble},
    {"sounds/s119.wav", Damage::Truncate},     {"fonts/balloon.otf", Damage::Truncate},
    {"fonts/gothic-bold.ttf", Damage::Truncate}, {"movie/20_valves.json", Damage::Truncate},
    {"movie/80_main.json", Damage::Garble},    {"pictures/p86.jpg", Damage::Delete},
    {"drawings/pipe_elbow.svg", Damage::Delete}, {"sounds/s29.wav", Damage::Delete},
    {"fonts/gothic-black.ttf", Damage::Delete}, {"drawings/drop_drawing.svg", Damage::ZeroHead},
};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  static const char* kDamage[] = {"truncated", "garbled", "deleted", "zeroed"};
  std::string n = std::string(kDamage[static_cast<int>(info.param.damage)]) + "_" + info.param.file;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedAssets, ::testing::ValuesIn(kCases), caseName);

#endif

}  // namespace
