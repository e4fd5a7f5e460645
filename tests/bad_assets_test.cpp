// Bad assets: a missing or damaged file stops the program at start-up with
// one line naming the file and status 1; and the inputs the fuzzers found,
// each now a clean LoadError.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "player/movie.h"
#include "player/render.h"
#include "player/render/profile.h"
#include "tests/asset_copy.h"
#include "tests/font_collection.h"
#include "tests/player_test_util.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace assetcopy;

// ---- Fuzzer findings -------------------------------------------------------

TEST(FuzzFindings, WavWithAnEmptyDataChunkIsDamage) {
  // The fuzzer's input, cut to what matters: a data chunk of length 0 (and
  // one shorter than a sample).
  std::string fmt = std::string("fmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0", 24);
  // Each pass builds a file whose only flaw is its data chunk: the first announces 0 bytes, the
  // second announces 1 byte and carries a single byte.
  for (std::string data : {std::string("data\0\0\0\0", 8), std::string("data\x01\0\0\0\x07\0", 10)}) {
    std::string body = "WAVE" + fmt + data;
    // The RIFF size field is left as four zero bytes; the test expects the refusal to name the
    // empty data chunk rather than anything else.
    std::string bytes = "RIFF" + std::string(4, '\0') + body;
    player::SoundDef s;
    ptest::expectLoadError([&] { player::parseWav(s, bytes, "vacio.wav"); }, "vacio.wav", "empty data");
  }
}

TEST(FuzzFindings, PictureClaimingGigapixelsIsRefusedBeforeDecoding) {
  // The fuzzer's input was a small JPEG whose header claimed 3 GB of
  // pixels; here a valid one gets the largest size its header can hold.
  std::string jpeg = readAll(fs::path(FUZZ_CORPUS_DIR) / "fuzz_picture/small.jpg");
  // The search finds the first baseline start-of-frame marker; by the JPEG layout, two length
  // bytes and one precision byte follow it, then two bytes of height and two of width.
  size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // Overwriting height and width with 0xFFFF each claims 65535 x 65535, about 4.29 billion pixels,
  // which must be refused from the header alone.
  jpeg.replace(sof + 5, 4, "\xff\xff\xff\xff");
  scratch::Dir dir;
  std::string huge = dir.write("huge.jpg", jpeg);
  player::PictureDef def;
  ptest::expectLoadError([&] { player::loadPictureFile(def, huge); }, "huge.jpg", "huge picture");
  // The definition gets no decoded picture, so a refusal leaves it as it was.
  EXPECT_EQ(def.native, nullptr);
}

TEST(FuzzFindings, LoaderErrorsAreOneLine) {
  scratch::Dir dir;
  // The file stops inside the rect's start tag, so the XML never closes.
  std::string svg = dir.write("cut.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">\n<rect width=\"1\"");
  // After the PNG signature comes an IHDR chunk whose length field announces 13 bytes, followed
  // only by the four bytes of "IEND", so the header chunk is cut short.
  std::string png = dir.write("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + "IEND");
  player::CharacterDef drawing;
  // A cut drawing must surface as a single LoadError naming the file, with nothing printed
  // besides.
  ptest::expectLoadError([&] { player::loadDrawingFile(drawing, svg); }, "cut.svg", "drawing");
  // Drawings in other encodings went through a converter that printed its
  // own lines; they are refused before parsing.
  for (std::string bytes : {std::string("<\0\0\0\xe7\xe7", 6), std::string("<?xml version='1.0' encoding='UTF-16'?><svg/>"),
                            std::string("<svg>\xe7\xe7</svg>")}) {
    // The same file name is rewritten on every pass. The three inputs are a '<' followed by NULs,
    // a declaration naming UTF-16, and two 0xE7 lead bytes with no continuation bytes, which UTF-8
    // forbids.
    std::string odd = dir.write("odd.svg", bytes);
    ptest::expectLoadError([&] { player::loadDrawingFile(drawing, odd); }, "odd.svg", "not UTF-8");
  }
  player::PictureDef picture;
  // The same fixture checks the picture loader on the cut PNG.
  ptest::expectLoadError([&] { player::loadPictureFile(picture, png); }, "cut.png", "picture");
}

// ---- The profile of pictures, drawings and fonts ---------------------------

// A JPEG of the corpus with its first scan repeated to make `scans`, each
// cut to one byte of data.
std::string jpegOfScans(int scans) {
  // The corpus JPEG provides real headers, so only the count of scans differs between calls.
  std::string jpeg = readAll(fs::path(FUZZ_CORPUS_DIR) / "fuzz_picture/small.jpg");
  // The start-of-scan marker is 0xFFDA, and the code assumes the corpus file has one.
  size_t sos = jpeg.find("\xff\xda");
  // The scan header's length is big-endian and counts its own two bytes, so 2 + length spans
  // marker plus header.
  size_t length = size_t(uint8_t(jpeg[sos + 2])) << 8 | uint8_t(jpeg[sos + 3]);
  // Everything before the first scan, meaning the frame, tables and other headers, is kept once.
  std::string out = jpeg.substr(0, sos);
  // Each copy is a full scan header followed by one byte of entropy data, so jpegOfScans(3) holds
  // three scans of one data byte each.
  for (int i = 0; i < scans; ++i) out += jpeg.substr(sos, 2 + length) + '\x2a';
  // The end-of-image marker closes the stream.
  return out + "\xff\xd9";
}

TEST(Profile, JpegScansAreCountedAlongTheMarkers) {
  using player::render::pictureOutsideProfile;
  // The bound is inclusive: 32 scans pass with an empty message, and 33 are refused.
  EXPECT_EQ(pictureOutsideProfile(jpegOfScans(32)), "");
  EXPECT_NE(pictureOutsideProfile(jpegOfScans(33)).find("more than 32 scans"), std::string::npos);
  // Scan markers' bytes inside a segment, and 0xFF in scan data (stuffed,
  // restart markers, fill bytes), are no scans.
  std::string jpeg = readAll(fs::path(FUZZ_CORPUS_DIR) / "fuzz_picture/small.jpg");
  std::string markers;
  for (int i = 0; i < 100; ++i) markers += "\xff\xda";
  // An APP1 segment holds the 100 false scan markers. Its length field counts itself: 200 + 2 =
  // 202 gives the bytes 0x00 and 0xCA.
  std::string app = "\xff\xe1" + std::string{char((markers.size() + 2) >> 8), char(markers.size() + 2)} + markers;
  std::string data;
  // Each group holds a stuffed 0xFF00, a restart marker 0xFFD3, a fill byte before a stuffed
  // 0xFF00, and one data byte. None of these starts a scan.
  for (int i = 0; i < 100; ++i) data += std::string("\xff\0", 2) + "\xff\xd3" + "\xff\xff\0" + "\x2a";
  std::string hidden = jpegOfScans(1);
  // Inserting at offset 2 places the segment right after the start-of-image marker, where segments
  // are allowed.
  hidden.insert(2, app);
  // The data goes just before the final 0xFFD9, inside the one scan's entropy data.
  hidden.insert(hidden.size() - 2, data);
  // Only the one real scan is counted, so the picture stays within the profile.
  EXPECT_EQ(pictureOutsideProfile(hidden), "");
  // A real progressive picture (10 scans) and one of the markers hidden in
  // a segment load.
  scratch::Dir dir;
  // The untouched corpus JPEG gets the same APP1 segment, so the decoder also has to accept it.
  jpeg.insert(2, app);
  std::string progressive = readAll(fs::path(FUZZ_CORPUS_DIR) / "fuzz_picture/progressive.jpg");
  // Both must decode completely, and the loader must leave a native picture in the definition.
  for (const auto& [name, bytes] : {std::pair{"progressive.jpg", progressive}, std::pair{"app.jpg", jpeg}}) {
    player::PictureDef def;
    EXPECT_NO_THROW(player::loadPictureFile(def, dir.write(name, bytes))) << name;
    EXPECT_NE(def.native, nullptr) << name;
  }
}

TEST(Profile, PicturesAreToldByTheirFirstBytes) {
  // Whatever the name, a PNG decodes as PNG and anything not PNG or JPEG
  // is refused.
  scratch::Dir dir;
  // A shipped PNG is used so that its first bytes are genuine.
  std::string png = readAll(fs::path(QUELMORIA_ASSETS_DIR) / "pictures/p31.png");
  player::PictureDef def;
  // The .jpg name does not matter; the content decides.
  EXPECT_NO_THROW(player::loadPictureFile(def, dir.write("png.jpg", png)));
  // The list holds a GIF header, a BMP header, an icon container header, SVG text, and the PNG
  // with its first byte dropped. The last one shows that a signature off by one byte is refused.
  const std::vector<std::string> others = {"GIF89a", "BM" + std::string(60, '\0'), std::string("icns\0\0\0\x10", 8),
                                           "<svg xmlns='http://www.w3.org/2000/svg'/>", png.substr(1)};
  for (const std::string& other : others) {
    player::PictureDef refused;
    // Every refused input is written as other.png, and the error must name that file whatever its
    // content.
    std::string msg = ptest::expectLoadError([&] { player::loadPictureFile(refused, dir.write("other.png", other)); },
                                             "other.png", other.substr(0, 4));
    // The refusal wording is fixed, so a change to it breaks this check.
    EXPECT_NE(msg.find("refused (not a PNG or JPEG picture)"), std::string::npos) << msg;
  }
}

// Each case's markup is wrapped in an SVG root with the SVG namespace. The root itself counts as
// one element and one level in the limits below.
std::string svg(const std::string& inner) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 9 9">)" + inner + "</svg>";
}

// The copies are joined with no separator.
std::string repeated(const std::string& what, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += what;
  return out;
}

TEST(Profile, DrawingsHoldPlainShapesOnly) {
  // Each case pairs a label for the trace with a document and the text its refusal must contain.
  struct Case {
    const char* what;
    std::string svg;
    const char* says;  // nullptr: accepted
  };
  // "M0 0" is 4 bytes and each " L1 1" adds 5, so (262144 - 4) / 5 = 52428 repeats give 4 + 262140
  // = 262144 bytes, exactly 256 KiB.
  std::string pathOf256KiB = "M0 0" + repeated(" L1 1", (256 * 1024 - 4) / 5);
  // The resize pads with spaces if the division left a remainder. Here none is left, so nothing
  // changes.
  pathOf256KiB.resize(256 * 1024, ' ');
  // Counts include the SVG root: 4095 <g/> plus the root make 4096 elements, and 15 nested <g>
  // plus the root make 16 levels. Path data is summed over shapes, so one more point in a polygon
  // goes past 256 KiB.
  const Case cases[] = {
      // At the bounds.
      {"4096 elements", svg(repeated("<g/>", 4095)), nullptr},
      {"4097 elements", svg(repeated("<g/>", 4096)), "more than 4096 elements"},
      {"64 stops", svg("<linearGradient>" + repeated("<stop/>", 64) + "</linearGradient>"), nullptr},
      {"65 stops", svg("<radialGradient>" + repeated("<stop/>", 65) + "</radialGradient>"), "more than 64 stops"},
      {"256 KiB of path data", svg(R"(<path d=")" + pathOf256KiB + R"("/>)"), nullptr},
      {"past it over two shapes", svg(R"(<path d=")" + pathOf256KiB + R"("/><polygon points="1"/>)"), "KiB of path data"},
      {"a value of 1024 bytes", svg(R"(<g id=")" + std::string(1024, 'i') + R"("/>)"), nullptr},
      {"a value of 1025 bytes", svg(R"(<g id=")" + std::string(1025, 'i') + R"("/>)"), "longer than 1024 bytes"},
      {"16 levels", svg(repeated("<g>", 15) + repeated("</g>", 15)), nullptr},
      // References: a gradient of the file, however written.
      {"url(#id) spaced and quoted", svg(R"svg(<rect fill="url( '#g')" stroke="URL(&quot;#g&quot;)"/>)svg"), nullptr},
      {"url to a file", svg(R"svg(<rect fill="URL(g.svg#g)"/>)svg"), "reference to outside"},
      {"url quoted to an address", svg(R"svg(<rect stroke="url(&apos;http://a/#g&apos;)"/>)svg"), "reference to outside"},
      {"a character reference", svg(R"svg(<rect fill="&#117;rl(x)"/>)svg"), "character reference"},
      {"an entity", svg(R"(<rect fill="&ent;"/>)"), "entity reference"},
      {"a css escape", svg(R"svg(<rect fill="u\72l(x)"/>)svg"), "escape"},
      {"an href on a gradient", svg(R"(<linearGradient id="a" href="#b"/>)"), "attribute 'href'"},
      {"a prefixed element", svg(R"(<s:rect xmlns:s="http://www.w3.org/2000/svg"/>)"), "<s:rect>"},
      // Outside the plain XML the scan reads.
      {"comments, a declaration, a BOM", "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- <text> -->" + svg("<!-- <use/> -->"), nullptr},
      {"a processing instruction", "<?xml-stylesheet href=\"a.css\"?>" + svg(""), "processing instruction"},
      {"CDATA", svg("<g><![CDATA[x]]></g>"), "CDATA"},
      {"text in a shape", svg("<g>agua</g>"), "holds text"},
      {"an svg inside", svg("<svg/>"), "<svg> element inside"},
      {"a duplicate attribute", svg(R"(<rect x="1" x="2"/>)"), "not well-formed"},
      {"a mismatched end", svg("<g></rect>"), "not well-formed"},
      {"cut short", svg("<g>").substr(0, 60), "damaged"},
      {"no svg root", R"(<g xmlns="http://www.w3.org/2000/svg"/>)", "not well-formed"},
  };
  scratch::Dir dir;
  // Each case overwrites the same d.svg, and SCOPED_TRACE tags any failure with the case's label.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.write("d.svg", c.svg);
    player::CharacterDef def;
    // A null `says` means the drawing must load without throwing.
    if (!c.says) {
      EXPECT_NO_THROW(player::loadDrawingFile(def, path));
      continue;
    }
    std::string msg = ptest::expectLoadError([&] { player::loadDrawingFile(def, path); }, "d.svg", c.what);
    EXPECT_NE(msg.find(c.says), std::string::npos) << msg;
    // A refused drawing must not leave a native drawing behind.
    EXPECT_FALSE(def.native);
  }
}

TEST(Profile, TheShippedDrawingsAndFontsPass) {
  int drawings = 0;
  // Every file in the shipped drawings folder is checked on its raw bytes. An empty string means
  // it is within the profile.
  for (const auto& e : fs::directory_iterator(fs::path(QUELMORIA_ASSETS_DIR) / "drawings")) {
    EXPECT_EQ(player::render::drawingOutsideProfile(readAll(e.path())), "") << e.path();
    ++drawings;
  }
  // The count pins the folder's contents, so adding or removing a drawing fails here until this
  // number changes.
  EXPECT_EQ(drawings, 28);
  // Each font the program ships must also pass.
  for (const char* font : {"gothic-bold.ttf", "gothic-black.ttf", "balloon.otf"})
    EXPECT_EQ(player::render::fontOutsideProfile(readAll(fs::path(QUELMORIA_ASSETS_DIR) / "fonts" / font)), "") << font;
}

TEST(Profile, EveryFaceOfACollectionIsChecked) {
  // Two faces sharing their tables; the second's directory names one of
  // them as glyph pictures.
  std::string font = (fs::path(QUELMORIA_ASSETS_DIR) / "fonts/gothic-bold.ttf").string();
  // The collection's two faces share their tables.
  std::string two = fontcollection::make(font, 2);
  EXPECT_EQ(player::render::fontOutsideProfile(two), "");
  // By the TrueType Collection layout, the header holds a tag, a version and a face count in 12
  // bytes, followed by big-endian offsets of each face's table directory. Bytes 12 to 15 give the
  // first face's offset.
  uint32_t first = uint32_t(uint8_t(two[12])) << 24 | uint32_t(uint8_t(two[13])) << 16 | uint32_t(uint8_t(two[14])) << 8 |
                   uint8_t(two[15]);
  // The table count is the big-endian 16-bit value 4 bytes into the face's directory.
  size_t tables = size_t(uint8_t(two[first + 4])) << 8 | uint8_t(two[first + 5]);
  // A directory is 12 bytes of header plus 16 bytes per table record.
  std::string directory = two.substr(first, 12 + 16 * tables);
  // Only the copy's tag changes, so its record still points at the shared table data but now
  // declares an 'sbix' table.
  directory.replace(directory.find("FFTM"), 4, "sbix");
  // The copy is appended at the end of the file, and its offset is taken before the append.
  uint32_t second = uint32_t(two.size());
  two += directory;
  // The second face's offset sits at bytes 16 to 19. It is written big-endian: shifts of 24, 16, 8
  // and 0.
  for (int i = 0; i < 4; ++i) two[16 + i] = char(second >> (24 - 8 * i));
  // The refusal only appears if the second face is read, which shows that every face is checked,
  // not only the first.
  EXPECT_NE(player::render::fontOutsideProfile(two).find("'sbix'"), std::string::npos);
  scratch::Dir dir;
  player::Movie movie;
  // The font loader refuses the same collection too.
  ptest::expectLoadError([&] { player::loadFontFile(movie, dir.write("two.ttc", two)); }, "two.ttc");
}

// ---- The program on damaged assets ----------------------------------------

#ifdef QUELMORIA_BIN

// ZeroHead: NULs after the first byte, which makes the XML parser take the
// file for UCS-4 (the svg fuzzer's finding: the parser printed on stderr).
enum class Damage { Truncate, Garble, Delete, ZeroHead };

// Each case names one shipped file and the damage done to it.
struct Case {
  const char* file;  // relative to the assets folder
  Damage damage;
};

// gtest prints the parameter with this overload, so failures show the file rather than raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file; }

class DamagedAssets : public AssetsCopy<Case> {
 protected:
  // The case's file is changed before the program runs. Damage follows the enum's order.
  void damage(const Case& c) const {
    fs::path p = assets() / c.file;
    ASSERT_TRUE(fs::exists(p)) << p;
    switch (c.damage) {
      // The first half is kept, rounding down: a 1001-byte file keeps 500 bytes.
      case Damage::Truncate: {
        std::string bytes = readAll(p);
        writeAll(p, bytes.substr(0, bytes.size() / 2));
        break;
      }
      // Starting one third in, every seventh byte becomes 0x9C. For a 300-byte file that means
      // indices 100, 107 and so on up to 296, which is 29 bytes.
      case Damage::Garble: {
        std::string bytes = readAll(p);
        for (size_t i = bytes.size() / 3; i < bytes.size(); i += 7) bytes[i] = '\x9c';
        writeAll(p, bytes);
        break;
      }
      case Damage::Delete:
        fs::remove(p);
        break;
      // The first byte is kept, so an SVG still starts with '<', and bytes 1 to 3 become NUL.
      case Damage::ZeroHead: {
        std::string bytes = readAll(p);
        bytes.replace(1, 3, std::string(3, '\0'));
        writeAll(p, bytes);
        break;
      }
    }
  }
};

// This is the baseline: without damage the copy starts with status 0 and a silent stderr, so each
// failure below is due to its damage.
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
  // Exactly one newline appears, and the next line requires it to be the last character, so stderr
  // is one terminated line.
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_FALSE(o.err.empty() || o.err.back() != '\n') << o.err;
  // The message must hold the path relative to the assets folder, as the case writes it.
  EXPECT_NE(o.err.find(c.file), std::string::npos) << o.err;
}

// The cases cover pictures, drawings, sounds, fonts and movie files, and each kind of damage.
const Case kCases[] = {
    {"pictures/p31.png", Damage::Truncate},    {"pictures/p34.jpg", Damage::Truncate},
    {"drawings/valve_bar.svg", Damage::Truncate}, {"drawings/splash.svg", Damage::Garble},
    {"sounds/s119.wav", Damage::Truncate},     {"fonts/balloon.otf", Damage::Truncate},
    {"fonts/gothic-bold.ttf", Damage::Truncate}, {"movie/20_valves.json", Damage::Truncate},
    {"movie/80_main.json", Damage::Garble},    {"pictures/p86.jpg", Damage::Delete},
    {"drawings/pipe_elbow.svg", Damage::Delete}, {"sounds/s29.wav", Damage::Delete},
    {"fonts/gothic-black.ttf", Damage::Delete}, {"drawings/drop_drawing.svg", Damage::ZeroHead},
};

// The case name becomes the gtest name, such as {"pictures/p31.png", Truncate} becoming
// "truncated_pictures_p31_png".
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // The words are indexed by the enum's value, so their order must match Damage.
  static const char* kDamage[] = {"truncated", "garbled", "deleted", "zeroed"};
  std::string n = std::string(kDamage[static_cast<int>(info.param.damage)]) + "_" + info.param.file;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedAssets, ::testing::ValuesIn(kCases), caseName);

// ---- The program on damaged structure --------------------------------------

struct Structure {
  // The name is used as the test name, so it may hold only letters, digits and underscores.
  const char* name;
  // Damages the copy; `root` holds the assets folder and the script file.
  std::function<void(const fs::path& root)> damage;
  std::vector<std::string> args;  // "{root}" stands for the scratch folder; empty: --assets of the copy
  // The exit status expected from the program.
  int status;
  std::vector<std::string> says;  // what the one line names
};

void PrintTo(const Structure& c, std::ostream* os) { *os << c.name; }

class DamagedStructure : public AssetsCopy<Structure> {};

TEST_P(DamagedStructure, StartUpStopsWithOneLine) {
  const Structure& c = GetParam();
  // Command-line cases have no damage function and leave the copy intact.
  if (c.damage) c.damage(root());
  std::vector<std::string> args;
  for (std::string a : c.args) {
    // Only the first "{root}" in each argument is replaced.
    if (size_t at = a.find("{root}"); at != std::string::npos) a.replace(at, 6, root().string());
    args.push_back(a);
  }
  Outcome o = run(args);
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_FALSE(o.err.empty() || o.err.back() != '\n') << o.err;
  for (std::string want : c.says) {
    // Expected fragments may name the scratch folder too, and they are expanded the same way.
    if (size_t at = want.find("{root}"); at != std::string::npos) want.replace(at, 6, root().string());
    EXPECT_NE(o.err.find(want), std::string::npos) << "wants '" << want << "': " << o.err;
  }
}

// Each entry damages the movie's structure rather than its bytes. Status 1 marks a failure at
// start-up; status 2 marks a malformed command line.
const Structure kStructures[] = {
    // Symbols inside symbols: a cycle, too deep, too many at once.
    {"clip_places_itself",
     [](const fs::path& r) { editMovie(r / kA, "10_pieces.json", [](json& j) { character(j, 9)["lives"][0]["char"] = 9; }); },
     {}, 1, {"10_pieces.json", "character 9", "holds itself"}},
    {"clips_place_each_other",
     [](const fs::path& r) {
       // Characters 33 and 95 each place the other, so the cycle spans two symbols.
       editMovie(r / kA, "40_screens.json", [](json& j) {
         character(j, 33)["lives"][0]["char"] = 95;
         character(j, 95)["lives"][0]["char"] = 33;
       });
     },
     {}, 1, {"40_screens.json", "holds itself", "33 > 95"}},
    {"symbols_nested_too_deep",
     [](const fs::path& r) {
       // Character 5000 is a plain rect at the bottom of the chain.
       json chars = json::array({{{"id", 5000}, {"type", "rect"}}});
       // Clip 5001 places 5000, 5002 places 5001, and so on to 5100, making a chain 100 symbols
       // deep.
       for (int i = 0; i < 100; ++i) chars.push_back(clip(5001 + i, 1, {life(1, 5000 + i)}));
       // The added movie content is reported as 90_extra.json, which is the name the expected
       // message checks for.
       addMovie(r / kA, {{"characters", chars}});
     },
     {}, 1, {"90_extra.json", "deep"}},
    {"symbols_multiplied_past_bounds",
     [](const fs::path& r) {
       json chars = json::array({{{"id", 5000}, {"type", "rect"}}});
       // Each clip places the one before it twice, so 30 levels multiply to 2^30, about 1.07
       // billion objects, while the depth stays 31.
       for (int i = 0; i < 30; ++i) chars.push_back(clip(5001 + i, 1, {life(1, 5000 + i), life(2, 5000 + i)}));
       addMovie(r / kA, {{"characters", chars}});
     },
     {}, 1, {"90_extra.json", "objects at once"}},
    // Classes.
    {"unknown_class",
     [](const fs::path& r) {
       editMovie(r / kA, "00_header.json", [](json& j) {
         // Only the binding of character 0 is renamed to a class the registry lacks.
         for (auto& b : j["bindings"])
           if (b["char"] == 0) b["class"] = "quelmoria_fla.Nadie";
       });
     },
     {}, 1, {"00_header.json", "quelmoria_fla.Nadie"}},
    {"class_bound_to_missing_symbol",
     [](const fs::path& r) {
       // The first binding points at a character id the movie never defines.
       editMovie(r / kA, "00_header.json", [](json& j) { j["bindings"][0]["char"] = 7777; });
     },
     {}, 1, {"00_header.json", "7777"}},
    // Sizes of one symbol.
    {"clip_of_100000_frames",
     [](const fs::path& r) {
       json lives = json::array();
       // There are 300 lives of character 44, each spanning frames 1 to 100000.
       for (int d = 1; d <= 300; ++d) lives.push_back(life(d, 44, 1, 100000));
       addMovie(r / kA, {{"characters", {clip(5000, 100000, lives)}}});
     },
     {}, 1, {"90_extra.json", "frame count"}},
    {"too_many_lives",
     [](const fs::path& r) {
       json lives = json::array();
       // There are 4097 lives of character 44, at depths 1 through 4097.
       for (int d = 1; d <= 4097; ++d) lives.push_back(life(d, 44));
       addMovie(r / kA, {{"characters", {clip(5000, 1, lives)}}});
     },
     {}, 1, {"90_extra.json", "lives"}},
    {"depth_past_bounds",
     [](const fs::path& r) { addMovie(r / kA, {{"characters", {clip(5000, 1, {life(16001, 44)})}}}); },
     {}, 1, {"90_extra.json", "depth"}},
    {"absurd_stage",
     [](const fs::path& r) { editMovie(r / kA, "00_header.json", [](json& j) { j["stage"]["width"] = 200000000; }); },
     {}, 1, {"00_header.json", "stage"}},
    // Files that are no regular files, or too large.
    {"movie_file_is_dev_zero",
     [](const fs::path& r) { fs::create_symlink("/dev/zero", r / kA / "movie/95_zero.json"); },
     {}, 1, {"95_zero.json", "not a regular file"}},
    {"movie_file_is_a_pipe",
     [](const fs::path& r) { ASSERT_EQ(mkfifo((r / kA / "movie/95_pipe.json").c_str(), 0600), 0); },
     {}, 1, {"95_pipe.json", "not a regular file"}},
    {"picture_is_dev_zero",
     [](const fs::path& r) {
       // create_symlink fails if the path exists, so the picture is removed first.
       fs::remove(r / kA / "pictures/p31.png");
       fs::create_symlink("/dev/zero", r / kA / "pictures/p31.png");
     },
     {}, 1, {"p31.png", "not a regular file"}},
    {"sound_grown_to_1_GiB",
     [](const fs::path& r) { fs::resize_file(r / kA / "sounds/s29.wav", 1ull << 30); },
     {}, 1, {"s29.wav", "larger than 16 MiB"}},
    {"movie_file_grown_past_the_cap",
     [](const fs::path& r) { fs::resize_file(r / kA / "movie/00_header.json", 17ull << 20); },
     {}, 1, {"00_header.json", "larger than 16 MiB"}},
    // References to what does not exist.
    {"missing_character",
     [](const fs::path& r) { editMovie(r / kA, "10_pieces.json", [](json& j) { character(j, 9)["lives"][0]["char"] = 7777; }); },
     {}, 1, {"10_pieces.json", "character 9", "7777"}},
    {"missing_button_record",
     [](const fs::path& r) { editMovie(r / kA, "20_valves.json", [](json& j) { character(j, 11)["records"][0]["char"] = 7777; }); },
     {}, 1, {"20_valves.json", "character 11", "7777"}},
    {"missing_picture",
     [](const fs::path& r) { editMovie(r / kA, "40_screens.json", [](json& j) { character(j, 44)["picture"] = 7777; }); },
     {}, 1, {"40_screens.json", "character 44", "picture 7777"}},
    {"missing_font",
     [](const fs::path& r) { editMovie(r / kA, "30_buttons.json", [](json& j) { character(j, 13)["font"] = 7777; }); },
     {}, 1, {"30_buttons.json", "character 13", "font 7777"}},
    {"missing_sound",
     [](const fs::path& r) { editMovie(r / kA, "80_main.json", [](json& j) { character(j, 0)["sounds"][0]["sound"] = 7777; }); },
     {}, 1, {"80_main.json", "character 0", "sound 7777"}},
    // The command line and the script.
    {"script_is_a_folder", nullptr, {"--assets", "{root}/assets", "--script", "{root}"}, 1, {"{root}", "folder"}},
    {"empty_script_name", nullptr, {"--script", ""}, 2, {"--script"}},
    {"empty_assets_name", nullptr, {"--assets", ""}, 2, {"--assets"}},
    {"shot_into_a_missing_folder",
     [](const fs::path& r) { writeAll(r / "script.txt", "frames 2\nshot " + (r / "nada/foto.png").string() + "\n"); },
     {}, 1, {"{root}/nada"}},
};

// Each case is named by its `name` field.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedStructure, ::testing::ValuesIn(kStructures),
                         [](const ::testing::TestParamInfo<Structure>& info) { return std::string(info.param.name); });

// Every 64-bit seed is a seed; one past them is a malformed command line.
TEST_F(DamagedAssets, SeedTakesEvery64BitValue) {
  // 18446744073709551615 is 2^64 - 1, the largest 64-bit value, and it runs normally.
  Outcome o = run({"--assets", assets().string(), "--seed", "18446744073709551615"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // One more, 2^64, does not fit and counts as a malformed command line: status 2 with one line.
  o = run({"--assets", assets().string(), "--seed", "18446744073709551616"});
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
}

#endif

}  // namespace
