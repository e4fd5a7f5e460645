// The renderer on small in-memory movies: pixels where the transforms,
// opacities, masks and texts put them, hit areas, and loader errors.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "player/player.h"
#include "player/render.h"
#include "player/render/internal.h"
#include "tests/font_collection.h"
#include "tests/pixels.h"
#include "tests/player_test_util.h"
#include "tests/scratch.h"

using namespace player;
namespace fs = std::filesystem;

namespace {

// Checks the renderer against small movies built in memory, comparing pixels with expected colours
// within a tolerance. Scene turns character and life JSON into a Movie, lists the files it names,
// and starts a Player. Image then draws that player's stage once with renderStage into a cairo
// surface, and tests read its pixels through near. The JSON builders share one scratch directory,
// filled through writeFile, with the drawings and pictures the movies name relative to their
// baseDir. Tests cover transforms, group opacity, masks, text layout and fonts, links, hit tests
// that must match rendering, shared parses, picture decode sizes, huge numbers, partial redraws
// checked by KeptStage, and loader errors.
const std::string kAssets = QUELMORIA_ASSETS_DIR;

// The function-local static creates the directory on the first call only, so every test in the
// process writes into the same folder and several tests write the same names into it, such as
// disc.svg and halves.svg.
const scratch::Dir& files() {
  static const scratch::Dir dir("render_test");
  return dir;
}

// Returns the path the file was written to; loader tests pass it straight to the loaders, while
// scenes refer to the file by bare name and resolve it through baseDir.
std::string writeFile(const std::string& name, const std::string& body) { return files().write(name, body); }

// A square 40 x 40 centred on the origin: red left half, blue right half, a
// faint dot in the middle (element opacity upsets the caller's cairo state in
// librsvg 2.54).
const char* kHalves =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="-20 -20 40 40">)"
    R"(<rect x="-20" y="-20" width="20" height="40" fill="#ff0000"/>)"
    R"(<rect x="0" y="-20" width="20" height="40" fill="#0000ff"/>)"
    R"(<circle r="2" fill="#ffffff" opacity="0.5"/></svg>)";
// A disc of radius 20 centred on the origin.
const char* kDisc =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="-20 -20 40 40">)"
    R"(<circle cx="0" cy="0" r="20" fill="#00ff00"/></svg>)";

using pixels::Rgb;

// Owns one ARGB32 surface sized to the movie's stage times the scale, truncated by int(): a 320 x
// 480 stage at scale 2 gives 640 x 960. The stage is drawn once in the constructor, so every later
// at() reads those same pixels even if the player changes afterwards.
class Image {
 public:
  // The context is destroyed before the flush, and the flush makes the drawing visible to the
  // direct pixel reads that pixelAt does.
  Image(Player& p, double scale) {
    s_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(p.movie().width * scale), int(p.movie().height * scale));
    cairo_t* cr = cairo_create(s_);
    renderStage(cr, p, scale);
    cairo_destroy(cr);
    cairo_surface_flush(s_);
  }
  // Destroys the surface created in the constructor.
  ~Image() { cairo_surface_destroy(s_); }
  int width() const { return cairo_image_surface_get_width(s_); }
  int height() const { return cairo_image_surface_get_height(s_); }
  // Coordinates are device pixels, so callers multiply stage coordinates by the scale they drew
  // at.
  Rgb at(int x, int y) const { return pixels::pixelAt(s_, x, y); }
  // Writes a PNG for looking at by hand; no assertion reads the file back.
  void save(const std::string& name) const { cairo_surface_write_to_png(s_, ("/tmp/render_" + name + ".png").c_str()); }

 private:
  // Owned by the Image and released in its destructor.
  cairo_surface_t* s_;
};

::testing::AssertionResult near(Rgb got, Rgb want, int tol = 6) {
  // Each channel is compared on its own against the tolerance. With the default of 6, a red of 250
  // against 255 passes, while 248 fails.
  if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
    return ::testing::AssertionSuccess();
  // Prints both colours so that a failing case shows how far off it was, not just that it failed.
  return ::testing::AssertionFailure() << "got (" << got.r << "," << got.g << "," << got.b << ") want (" << want.r
                                       << "," << want.g << "," << want.b << ")";
}

// Wherever nothing is placed, the tests expect kWhite from the stage.
const Rgb kWhite{255, 255, 255}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0};

// A movie from its characters and the main timeline's lives; the files it
// names load when the player starts.
struct Scene {
  // Shared so that the Player and the test can both hold the movie; several tests reach its
  // characters and pictures directly after start.
  std::shared_ptr<Movie> movie = std::make_shared<Movie>();
  std::unique_ptr<Player> player;

  // extra is spliced in before "characters", so it must end with a comma, as fontsJson and the
  // pictures strings do. The root clip (id 0) is always appended last, and the comma before it is
  // dropped when no characters are given.
  Scene(const std::string& characters, const std::string& lives, const std::string& extra = "") {
    // For example, with characters "C" and lives "L", the JSON is the stage size, then extra, then
    // characters [C, {id 0, clip, lives [L]}].
    std::string json = R"({"stage": {"width": 320, "height": 480}, )" + extra + R"( "characters": [)" + characters +
                       (characters.empty() ? "" : ",") + R"({"id": 0, "type": "clip", "lives": [)" + lives + "]}]}";
    parseMovieJson(*movie, json, "scene");
    // Relative drawing and picture names resolve against the scratch folder. Font files come from
    // fontsJson as absolute asset paths and are listed unchanged.
    movie->baseDir = files().path().string();
    // Every font, drawing and picture gets one file entry of size 1, so bytesTotal equals the
    // number of files; start() then loads exactly those.
    for (auto& [id, f] : movie->fonts) movie->files.push_back({Movie::File::Font, id, f.file, 1});
    for (auto& [id, c] : movie->characters)
      if (c.kind == CharKind::Drawing) movie->files.push_back({Movie::File::Drawing, id, movie->path(c.file), 1});
    for (auto& [id, p] : movie->pictures) movie->files.push_back({Movie::File::Picture, id, movie->path(p.file), 1});
    movie->bytesTotal = movie->files.size();
    // The Player gets an empty class registry and default options; start() loads the listed files
    // and places the first frame.
    player = std::make_unique<Player>(movie, ClassRegistry{}, PlayerOptions{});
    player->start();
  }
  // The index is the position in the root's display list, which follows the depths of the lives:
  // the lowest depth is index 0.
  DisplayObjectPtr child(int i) { return player->root()->getChildAt(i); }
};

// bounds is a JSON array [x, y, w, h], and more is pasted raw before the closing brace, so it must
// begin with ", ".
std::string rectChar(int id, const std::string& bounds, const std::string& fill, const std::string& more = "") {
  return R"({"id": )" + std::to_string(id) + R"(, "type": "rect", "bounds": )" + bounds + R"(, "fill": ")" + fill +
         "\"" + more + "}";
}

// The comma after "char" appears only when place is non-empty. more is pasted raw, so life(1, 1,
// "", R"(, "name": "caja")") still gives valid JSON.
std::string life(int depth, int ch, const std::string& place, const std::string& more = "") {
  return R"({"depth": )" + std::to_string(depth) + R"(, "char": )" + std::to_string(ch) + (place.empty() ? "" : ", ") +
         place + more + "}";
}

// Font ids 1 and 2 point at two different asset files; the trailing comma lets the result go
// straight into Scene's extra.
std::string fontsJson() {
  return R"("fonts": [{"id": 1, "file": ")" + kAssets + R"(/fonts/gothic-bold.ttf", "family": "Liberation Sans Narrow"},
                      {"id": 2, "file": ")" + kAssets + R"(/fonts/balloon.otf", "family": "Comic Neue"}],)";
}

// ---- drawings ------------------------------------------------------------------

struct DrawingCase {
  // name labels the SCOPED_TRACE, place is the JSON placement of the drawing, (x, y) is the stage
  // point to read at scale 1, and want is the colour expected there.
  const char* name;
  const char* place;
  double x, y;
  Rgb want;
};

// The drawing is centred on its origin and placed at (100, 100). Stage x 90 is local -10, in the
// red half; x 125 is local 25, past the half-width of 20. Rotated 90 clockwise with y pointing
// down, local (-10, 0) lands at (100, 90). Rotated 45, stage (93, 93) maps back to local (-9.9,
// 0), which is red.
TEST(Render, DrawingColoursLandWhereTheMatrixSays) {
  writeFile("halves.svg", kHalves);
  // Mirrored with sx -1, stage x 90 reads local +10, which is blue. Scaled 2, stage x 65 is local
  // -17.5, still inside the red half.
  const DrawingCase cases[] = {
      {"plain left", R"("x": 100, "y": 100)", 90, 100, kRed},
      {"plain right", R"("x": 100, "y": 100)", 110, 100, kBlue},
      {"outside", R"("x": 100, "y": 100)", 125, 100, kWhite},
      {"rotated 90: left half on top", R"("x": 100, "y": 100, "rot": 90)", 100, 90, kRed},
      {"rotated 90: right half below", R"("x": 100, "y": 100, "rot": 90)", 100, 110, kBlue},
      {"mirrored", R"("x": 100, "y": 100, "sx": -1)", 90, 100, kBlue},
      {"scaled 2", R"("x": 100, "y": 100, "sx": 2, "sy": 2)", 65, 100, kRed},
      {"rotated 45", R"("x": 100, "y": 100, "rot": 45)", 93, 93, kRed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A green rect drawn after the drawing must not move with it.
    Scene s(R"({"id": 1, "type": "drawing", "file": "halves.svg", "bounds": [-20, -20, 40, 40]},)" +
                rectChar(2, "[0, 0, 10, 10]", "#00ff00"),
            life(1, 1, c.place) + "," + life(2, 2, R"("x": 200, "y": 200)"));
    // The first frame draws vectors, later ones the cached image: both agree.
    for (int frame = 0; frame < 3; ++frame) {
      // Each point is scaled with the image: at scale 2, stage (90, 100) is read at device pixel
      // (180, 200).
      for (double scale : {1.0, 2.0}) {
        Image img(*s.player, scale);
        EXPECT_TRUE(near(img.at(int(c.x * scale), int(c.y * scale)), c.want)) << "frame " << frame << " scale " << scale;
        // The green rect [0, 0, 10, 10] is placed at (200, 200), so stage (205, 205) is its centre
        // whatever transform the drawing case uses.
        EXPECT_TRUE(near(img.at(int(205 * scale), int(205 * scale)), kGreen));
      }
    }
  }
}

// ---- rectangles and transforms ------------------------------------------------------

TEST(Render, RectTransforms) {
  // The in point must come out green and the out point white; both are stage pixels at scale 1.
  struct Case {
    const char* name;
    const char* bounds;
    const char* place;
    double inX, inY, outX, outY;
  };
  // Translated: [0, 0, 20, 10] at (50, 60) covers x 50..70 and y 60..70, so (69, 69) is in and
  // (71, 65) is just past the right edge. Rotated 90, the rect covers x 90..100 and y 100..120.
  const Case cases[] = {
      {"translated", "[0, 0, 20, 10]", R"("x": 50, "y": 60)", 69, 69, 71, 65},
      {"rotated 90 clockwise", "[0, 0, 20, 10]", R"("x": 100, "y": 100, "rot": 90)", 95, 110, 105, 110},
      {"scaled 2 x 3", "[0, 0, 20, 10]", R"("x": 10, "y": 10, "sx": 2, "sy": 3)", 48, 38, 52, 38},
      {"sheared 45, top leaning right", "[0, -20, 10, 20]", R"("x": 100, "y": 100, "skew": 45)", 120, 85, 105, 85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(rectChar(1, c.bounds, "#00ff00"), life(1, 1, c.place));
    Image img(*s.player, 1);
    EXPECT_TRUE(near(img.at(int(c.inX), int(c.inY)), kGreen));
    EXPECT_TRUE(near(img.at(int(c.outX), int(c.outY)), kWhite));
  }
}

// With alpha 128/256 over white, the red channel stays 255 and green and blue fall to about 127.
// If the clip's two rects were each blended on their own, the overlap would reach about (255, 63,
// 63) instead.
TEST(Render, OpacityBlendsAndGroupsContainers) {
  // A lone rect at 128/256, and a clip at 128/256 holding two overlapping
  // opaque rects: the overlap is blended once, not twice.
  Scene s(rectChar(1, "[0, 0, 40, 40]", "#ff0000") + "," +
              R"({"id": 2, "type": "clip", "lives": [)" + life(1, 1, "") + "," + life(2, 1, R"("x": 20)") + "]}",
          life(1, 1, R"("x": 10, "y": 10, "alpha": 128)") + "," + life(2, 2, R"("x": 100, "y": 10, "alpha": 128)"));
  Image img(*s.player, 1);
  img.save("opacity");
  // 255 * (1 - 128/256) rounds down to 127. The tolerance of 2 is tighter than the default, so
  // double blending cannot pass.
  const Rgb half{255, 127, 127};
  EXPECT_TRUE(near(img.at(30, 30), half, 2));
  EXPECT_TRUE(near(img.at(110, 30), half, 2));
  EXPECT_TRUE(near(img.at(130, 30), half, 2));  // overlap
}

// ---- masks ----------------------------------------------------------------------------

TEST(Render, MasksShowOnlyInsideTheirOutline) {
  // Several tests write disc.svg into the shared scratch folder with the same content.
  writeFile("disc.svg", kDisc);
  struct Case {
    const char* name;
    std::string maskChar;
    const char* maskPlace;
    double inX, inY, outX, outY;
  };
  // The rect window at (100, 100) covers 90..110, so (115, 100) is outside it. With the shear,
  // stage y 92 is local -8, shifting the window to 98..118, so 108 is in and 92 is out. For the
  // disc, (84, 84) lies 22.6 from its centre, past radius 20 but inside its square bounds.
  const Case cases[] = {
      {"rect window", rectChar(3, "[-10, -10, 20, 20]", "#000000"), R"("x": 100, "y": 100)", 100, 100, 115, 100},
      {"sheared window", rectChar(3, "[-10, -10, 20, 20]", "#000000"), R"("x": 100, "y": 100, "skew": 45)", 108, 92,
       92, 92},
      {"disc drawing", R"({"id": 3, "type": "drawing", "file": "disc.svg", "bounds": [-20, -20, 40, 40]})",
       R"("x": 100, "y": 100)", 100, 115, 84, 84},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Depth 1 masks depths 2..3; the blue rect at depth 4 is not masked.
    Scene s(rectChar(1, "[0, 0, 200, 200]", "#ff0000") + "," + rectChar(2, "[0, 0, 20, 20]", "#0000ff") + "," +
                c.maskChar,
            life(1, 3, c.maskPlace, R"(, "clipDepth": 3)") + "," + life(2, 1, "") + "," +
                life(4, 2, R"("x": 150, "y": 150)"));
    Image img(*s.player, 1);
    // Only the first letter of the case name goes into the file name, and 'r', 's' and 'd' keep
    // the three cases apart.
    img.save(std::string("mask_") + c.name[0]);
    EXPECT_TRUE(near(img.at(int(c.inX), int(c.inY)), kRed));
    EXPECT_TRUE(near(img.at(int(c.outX), int(c.outY)), kWhite));
    // The blue rect covers 150..170 at depth 4, beyond the mask's clipDepth of 3, so it shows
    // although it lies outside every window.
    EXPECT_TRUE(near(img.at(160, 160), kBlue));
    // The red rect under the mask covers (50, 50), but that point lies outside the window, so it
    // must stay white.
    EXPECT_TRUE(near(img.at(50, 50), kWhite));
  }
}

// ---- text -------------------------------------------------------------------------------

std::string textChar(int id, int font, const std::string& text, const std::string& more = "",
                     const std::string& bounds = "[2, 2, 150, 30]") {
  // Every text uses size 20 and black unless more overrides it. more is pasted after the text, so
  // it must start with ", ".
  return R"({"id": )" + std::to_string(id) + R"(, "type": "text", "font": )" + std::to_string(font) +
         R"(, "size": 20, "color": "#000000", "bounds": )" + bounds + R"(, "text": ")" + text + "\"" + more + "}";
}

// Counts pixels with red below 128 in the half-open box [x0, x1) x [y0, y1). Only the red channel
// is tested, so black and blue ink count but red ink does not.
int darkPixels(const Image& img, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += img.at(x, y).r < 128;
  return n;
}

// Bounds [2, 2, 150, 30] placed at (50, 50) give a box of 52..202 by 52..82. The test checks that
// every dark pixel of the whole image falls in that box, for each alignment.
TEST(Render, TextInkStaysInsideItsBox) {
  for (const char* align : {"left", "center", "right", "justify"}) {
    SCOPED_TRACE(align);
    Scene s(textChar(1, 1, "Tuberías", std::string(R"(, "align": ")") + align + "\""), life(1, 1, R"("x": 50, "y": 50)"),
            fontsJson());
    for (double scale : {1.0, 2.0}) {
      Image img(*s.player, scale);
      if (scale == 2) img.save(std::string("text_") + align);
      // At scale 2, the box corners become (104, 104) and (404, 164) in device pixels.
      int box0 = int(52 * scale), box1x = int(202 * scale), box1y = int(82 * scale);
      int inside = darkPixels(img, box0, box0, box1x, box1y);
      // The ink floor grows with the area: at least 20 pixels at scale 1 and 80 at scale 2.
      EXPECT_GT(inside, 20 * scale * scale);
      EXPECT_EQ(darkPixels(img, 0, 0, img.width(), img.height()), inside);
    }
  }
}

// The family of the face that draws a text field's first run.
std::string drawnFamily(const DisplayObjectPtr& o) {
  // Returns a distinct marker string for each way of failing: not a text, no layout, or no first
  // run.
  auto tf = std::dynamic_pointer_cast<TextField>(o);
  if (!tf) return "not a text";
  double dx;
  bool overflows;
  // dx and overflows are output parameters that this helper ignores; only the layout is used.
  PangoLayout* l = render::layoutFor(*tf, dx, overflows);
  if (!l) return "no layout";
  // A fresh iterator starts at the layout's first line, so the run read here is the first one
  // drawn.
  PangoLayoutIter* it = pango_layout_get_iter(l);
  PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
  std::string family = "no run";
  if (run) {
    // pango_font_describe returns a new description; the family is copied into the std::string
    // before the description is freed.
    PangoFontDescription* d = pango_font_describe(run->item->analysis.font);
    family = pango_font_description_get_family(d);
    pango_font_description_free(d);
  }
  pango_layout_iter_free(it);
  return family;
}

TEST(Render, TextUsesTheMovieFont) {
  // The two ids come from fontsJson, and each must be drawn with the family the movie declares for
  // it.
  for (auto [font, family] : {std::pair{1, "Liberation Sans Narrow"}, {2, "Comic Neue"}}) {
    Scene s(textChar(1, font, "Nivel"), life(1, 1, ""), fontsJson());
    EXPECT_EQ(drawnFamily(s.child(0)), family);
  }
}

// Movie a's font file reports the requested family, while b's file reports its own. So b's answer
// shows that b lays out only with the faces loaded for b.
TEST(Render, EachMovieSeesOnlyItsOwnFonts) {
  // Both movies ask for Liberation Sans Narrow; only the first holds it. The
  // second draws with the one face it has, even while the first is alive.
  auto fonts = [](const char* file) {
    return R"("fonts": [{"id": 1, "file": ")" + kAssets + "/fonts/" + file +
           R"(", "family": "Liberation Sans Narrow"}],)";
  };
  Scene a(textChar(1, 1, "Nivel"), life(1, 1, ""), fonts("gothic-bold.ttf"));
  Scene b(textChar(1, 1, "Nivel"), life(1, 1, ""), fonts("balloon.otf"));
  EXPECT_EQ(drawnFamily(a.child(0)), "Liberation Sans Narrow");
  EXPECT_EQ(drawnFamily(b.child(0)), "Comic Neue");
  // The comma expression builds and drops two Image temporaries, drawing both stages once while
  // both players are alive; nothing is asserted on the pixels.
  Image(*a.player, 1), Image(*b.player, 1);
  // A field whose player is gone has no fonts to lay out with.
  std::shared_ptr<TextField> stray;
  {
    // The field is created by a Player on movie a and outlives it, because the Player is destroyed
    // when the block closes.
    Player gone(a.movie, ClassRegistry{});
    stray = std::dynamic_pointer_cast<TextField>(gone.instantiate(1));
  }
  ASSERT_TRUE(stray);
  stray->setText("Nivel");
  // With its player gone, layoutFor returns null, and linkAt answers with an empty string instead
  // of a link.
  EXPECT_EQ(drawnFamily(stray), "no layout");
  EXPECT_EQ(linkAt(*stray, 10, 10), "");
}

// Two clips of one symbol place one named text each: both fields hold the
// movie's text and name, not copies, and share one layout, until a script
// sets their own; a field is laid out again exactly when its text changes.
TEST(Render, PlacedTextsShareTheMovieStringsUntilSet) {
  // Clip 2 holds the named text and is placed twice, the second time 100 lower, so the two fields
  // come from one symbol.
  Scene s(textChar(1, 1, "Nivel") + R"(, {"id": 2, "type": "clip", "lives": [)" +
              life(1, 1, "", R"(, "name": "caja")") + "]}",
          life(1, 2, "") + "," + life(2, 2, R"("y": 100)"), fontsJson());
  auto field = [&](int i) {
    auto clip = std::dynamic_pointer_cast<MovieClip>(s.child(i));
    return std::dynamic_pointer_cast<TextField>(clip->getChildAt(0));
  };
  auto a = field(0), b = field(1);
  ASSERT_TRUE(a && b);
  // Pointer equality on data() proves the fields refer to the movie's own strings; equal contents
  // alone would not.
  const std::string& text = s.movie->characters.at(1).text;
  const std::string& name = s.movie->characters.at(2).timeline.lives.at(0).name;
  for (const auto& f : {a, b}) {
    EXPECT_EQ(f->text().data(), text.data());
    EXPECT_EQ(f->name().data(), name.data());
  }
  auto laidOut = [](const std::shared_ptr<TextField>& f) {
    double dx;
    bool overflows;
    return render::layoutFor(*f, dx, overflows);
  };
  // One layout for both while they show the movie's text.
  PangoLayout* was = laidOut(a);
  PangoLayout* wasB = laidOut(b);
  // The two fields laid out with the same movie text must get back the very same layout pointer.
  EXPECT_EQ(was, wasB);
  struct Case {
    const char* what;
    std::function<void()> change;
    bool laidOutAgain;
    const char* shows;
  };
  // The cases run in order on field a, each building on the last. Setting Nivel again just after
  // Otra counts as a new layout, since the layout being compared is the one made for Otra.
  const Case cases[] = {
      {"nothing", [] {}, false, "Nivel"},
      {"the same text set", [&] { a->setText("Nivel"); }, false, "Nivel"},
      {"another text", [&] { a->setText("Otra"); }, true, "Otra"},
      {"the first text again", [&] { a->setText("Nivel"); }, true, "Nivel"},
      {"a name set", [&] { a->setName("otra"); }, false, "Nivel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    PangoLayout* now = laidOut(a);
    // was is updated after each case, so the check compares each layout only with the one just
    // before it.
    EXPECT_EQ(now != was, c.laidOutAgain);
    EXPECT_STREQ(pango_layout_get_text(now), c.shows);
    was = now;
    // The other field keeps the movie's strings and its layout.
    EXPECT_EQ(b->text().data(), text.data());
    EXPECT_EQ(b->name().data(), name.data());
    // b must keep wasB through every change to a, so a's layouts never replace the one the two
    // fields shared.
    EXPECT_EQ(laidOut(b), wasB);
  }
  EXPECT_EQ(a->name(), "otra");
  // After setText, a holds its own string even when the content is back to Nivel.
  EXPECT_NE(a->text().data(), text.data());
  Image img(*s.player, 1);
  EXPECT_GT(darkPixels(img, 0, 0, 160, 40), 20);
  // The second clip sits 100 lower, so the same window shifted by 100 must hold exactly as much
  // ink.
  EXPECT_EQ(darkPixels(img, 0, 0, 160, 40), darkPixels(img, 0, 100, 160, 140));
  // A text set a thousand times leaves no trail of layouts no field holds.
  for (int i = 0; i < 1000; ++i) {
    a->setText(std::to_string(i));
    laidOut(a);
  }
  // After 1000 distinct texts, the cache keyed by text keeps at most 64 layouts, and b's layout
  // must still be among them.
  EXPECT_LE(render::renderOf(*s.movie).layouts.byText.size(), 64u);
  EXPECT_EQ(laidOut(b), wasB);
}

// A long text seen through its box draws only the lines, and of a long line
// the glyphs, that the box shows: the pixels are those of the same text cut
// short, drawn whole.
TEST(Render, ALongTextThroughItsBoxDrawsAsACutShortOne) {
  // The JSON escape \r separates paragraphs, so lines(n) is n paragraphs; with "wrap" only a few
  // of them fit in a box 100 high.
  auto lines = [](int n) {
    std::string t;
    for (int k = 0; k < n; ++k) t += (k ? "\\r" : "") + std::string("Línea ") + std::to_string(k);
    return t;
  };
  // words(n) makes one paragraph with no wrap, so a box 200 wide shows only its first few words.
  auto words = [](int n) {
    std::string t;
    for (int k = 0; k < n; ++k) t += "tubería " + std::to_string(k) + " ";
    return t;
  };
  struct Case {
    const char* what;
    std::string culled, whole, more;
  };
  // Both the culled text and the whole one share their opening, so the box shows identical content
  // when nothing is cut wrongly.
  const Case cases[] = {
      {"many lines", lines(200), lines(10), R"(, "wrap": true)"},
      {"one long line", words(600), words(6), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fractional position and a 3-degree turn keep the box edges off the pixel grid, so culling
    // that cut at the wrong line or glyph would show in the pixels.
    auto scene = [&](const std::string& text) {
      return std::make_unique<Scene>(textChar(1, 1, text, c.more, "[0, 0, 200, 100]"),
                                     life(1, 1, R"("x": 10.3, "y": 20.6, "rot": 3)"), fontsJson());
    };
    auto culled = scene(c.culled), whole = scene(c.whole);
    for (double scale : {1.0, 1.5}) {
      Image a(*culled->player, scale), b(*whole->player, scale);
      int differ = 0, dark = 0;
      for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
          differ += !(a.at(x, y) == b.at(x, y));
          dark += a.at(x, y).luma() < 128;
        }
      // Every pixel must match exactly. The dark count of over 100 rules out passing because both
      // images are empty.
      EXPECT_EQ(differ, 0) << scale;
      EXPECT_GT(dark, 100) << scale;
    }
  }
}

TEST(Render, ButtonLabelTakesTheOverColourWhenLit) {
  // Each of the four button states shows character 1, so only the text colour can differ between
  // up and over.
  Scene s(textChar(1, 1, "JUGAR", R"(, "color": "#ff0000", "overColor": "#0000ff")") + "," +
              R"({"id": 2, "type": "button", "records": [{"char": 1, "states": ["up", "over", "down", "hit"]}]})",
          life(1, 2, ""), fontsJson());
  auto b = std::dynamic_pointer_cast<SimpleButton>(s.child(0));
  ASSERT_TRUE(b);
  // Reads device pixels 304 x 64 at scale 2, which is stage 152 x 32, covering the box [2, 2, 150,
  // 30]. The pixel with the lowest channel sum is taken as the ink's colour.
  auto inkColour = [&] {
    Image img(*s.player, 2);
    Rgb best = kWhite;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 304; ++x) {
        Rgb c = img.at(x, y);
        if (c.r + c.g + c.b < best.r + best.g + best.b) best = c;
      }
    return best;
  };
  // A tolerance of 40 lets antialiased ink pass, as long as the darkest pixel keeps the hue of red
  // or blue.
  EXPECT_TRUE(near(inkColour(), kRed, 40));
  b->setShownState(SimpleButton::Over);
  EXPECT_TRUE(near(inkColour(), kBlue, 40));
}

TEST(Render, LinkAtFindsTheParagraphUnderThePoint) {
  // The two paragraphs are separated by \r, and the links list gives one address per paragraph in
  // order.
  Scene s(textChar(1, 1, "Primera\\rSegunda",
                   R"(, "links": ["https://uno.example", "https://dos.example"])", "[2, 2, 150, 60]"),
          life(1, 1, ""), fontsJson());
  auto tf = std::dynamic_pointer_cast<TextField>(s.child(0));
  ASSERT_TRUE(tf);
  // At size 20, y 14 falls on the first line and y 38 on the second. Points are in the field's own
  // coordinates, and the field is placed at the origin.
  EXPECT_EQ(linkAt(*tf, 20, 14), "https://uno.example");
  EXPECT_EQ(linkAt(*tf, 20, 38), "https://dos.example");
  EXPECT_EQ(linkAt(*tf, 140, 14), "");   // past the line's end
  EXPECT_EQ(linkAt(*tf, 300, 300), "");  // outside the box
}

// Only http and https addresses with a non-empty host and no spaces or newlines are accepted;
// other schemes and any text before the scheme are rejected.
TEST(Links, OnlyPlainWebAddressesOpen) {
  const std::pair<const char*, bool> cases[] = {
      {"http://example.org/", true},  {"https://example.org/a?b=c", true}, {"ftp://example.org/", false},
      {"file:///etc/passwd", false},  {"https://", false},                 {"https://a b", false},
      {"https://a\nb", false},        {"-https://a", false},               {"javascript:alert(1)", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(isOpenableUrl(url), ok) << url;
}

// Three paragraphs link to three addresses, and only the first of them passes isOpenableUrl.
TEST(Render, TappingALinkOpensOnlyAPlainWebAddress) {
  Scene s(textChar(1, 1, "Primera\\rSegunda\\rTercera",
                   R"(, "links": ["https://uno.example", "https://a b", "file:///etc/passwd"])", "[2, 2, 150, 90]"),
          life(1, 1, ""), fontsJson());
  std::vector<std::string> opened;
  // The test replaces openUrl to record each address the player asks to open.
  s.player->openUrl = [&](const std::string& url) { opened.push_back(url); };
  // Taps at y 14, 38 and 62 hit the first, second and third lines. Every paragraph is tapped, but
  // only one address may be recorded.
  for (double y : {14, 38, 62}) s.player->tap(20, y);
  EXPECT_EQ(opened, std::vector<std::string>{"https://uno.example"});
}

// ---- hit tests ---------------------------------------------------------------------------

TEST(Render, HitTestsFollowTheDrawnGeometry) {
  writeFile("disc.svg", kDisc);
  // The rect's fill alpha is 0 and it is placed at alpha 0, yet it still hits: hit tests follow
  // the shape, not its visibility. Its corner radius of 8 leaves (1, 1) outside the rounded
  // corner.
  Scene s(rectChar(1, "[0, 0, 40, 20]", "#ff0000", R"(, "fillAlpha": 0, "radius": 8)") + "," +
              R"({"id": 2, "type": "drawing", "file": "disc.svg", "bounds": [-20, -20, 40, 40]})",
          life(1, 1, R"("alpha": 0)") + "," + life(2, 2, ""));
  const DisplayObject& rect = *s.child(0);
  const DisplayObject& disc = *s.child(1);
  EXPECT_TRUE(hitTestObject(rect, 20, 10));
  EXPECT_FALSE(hitTestObject(rect, 1, 1));  // the rounded corner
  EXPECT_FALSE(hitTestObject(rect, 45, 10));
  EXPECT_TRUE(hitTestObject(disc, 0, 0));
  EXPECT_TRUE(hitTestObject(disc, 0, 18));
  // (-18, -18) lies 25.5 from the disc's centre, past radius 20 but inside the bounds [-20, -20,
  // 40, 40].
  EXPECT_FALSE(hitTestObject(disc, -18, -18));  // inside the bounds, outside the disc
  // The root's hit test reaches its children, so a point on the rect hits the root as well.
  EXPECT_TRUE(hitTestObject(*s.player->root(), 20, 10));
}

// What a hit test on a drawing has always answered: the drawing rendered
// into one pixel centred on the point, within its bounds.
bool renderedHit(const CharacterDef& def, double x, double y) {
  // The edges count as inside: a point exactly on b.x + b.w still goes on to render::renderedHit.
  const Rect& b = def.bounds;
  if (x < b.x || y < b.y || x > b.x + b.w || y > b.y + b.h) return false;
  return render::renderedHit(def, x, y);
}

// A ring: curved edges and a hole.
const char* kRing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="-20 -20 40 40">)"
    R"(<path d="M-20 0 A20 20 0 1 0 20 0 A20 20 0 1 0 -20 0 Z M-9 0 A9 9 0 1 1 9 0 A9 9 0 1 1 -9 0 Z")"
    R"( fill="#3a6ea5" fill-rule="evenodd"/><path d="M-15 15 L15 -15" stroke="#000" stroke-width="0.05"/></svg>)";
// Aliased stripes a fraction of a unit apart, finer than a mask's pixels.
const char* kCrispStripes =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="0 0 40 40">)"
    R"(<g shape-rendering="crispEdges" fill="#000"><rect x="0" y="0" width="40" height="40" fill="none"/>)"
    R"(<rect x="2" y="2" width="10.3" height="30"/><rect x="12.6" y="2" width="10.3" height="30"/>)"
    R"(<rect x="23.2" y="2" width="0.2" height="30"/></g></svg>)";

// Points over a drawing's bounds and a unit beyond: a grid, and dense lines
// across the middle and the diagonal, where edges are crossed every few points.
std::vector<std::pair<double, double>> pointsOver(const Rect& b, int grid, int line) {
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i <= grid; ++i)
    for (int j = 0; j <= grid; ++j) points.push_back({b.x - 1 + (b.w + 2) * i / grid, b.y - 1 + (b.h + 2) * j / grid});
  for (int i = 0; i <= line; ++i) {
    double t = double(i) / line;
    // The horizontal line sits 0.123 below the middle, so its points do not all fall on one exact
    // row.
    points.push_back({b.x - 1 + (b.w + 2) * t, b.y + b.h * 0.5 + 0.123});
    points.push_back({b.x - 1 + (b.w + 2) * t, b.y - 1 + (b.h + 2) * t});
  }
  return points;
}

// Every answer is the rendered one; gives how many hit.
int expectAnswersAsRendered(const DisplayObject& obj, const std::vector<std::pair<double, double>>& points) {
  // Counts every mismatch but reports only the first five, so a bad case does not flood the
  // output.
  int wrong = 0, hits = 0;
  for (auto [x, y] : points) {
    // The expected answer comes from the rendered reference, and hits count those answers, not
    // hitTestObject's.
    bool want = renderedHit(*obj.def(), x, y);
    hits += want;
    if (hitTestObject(obj, x, y) != want && ++wrong <= 5) ADD_FAILURE() << "at (" << x << ", " << y << ")";
  }
  EXPECT_EQ(wrong, 0);
  return hits;
}

// The same drawings are stretched into boxes of very different sizes and aspects, down to 4 x 6,
// so the mask of hits is built at many resolutions.
TEST(Render, HitTestsAnswerAsRenderingTheDrawingAtThePointWould) {
  writeFile("ring.svg", kRing);
  writeFile("stripes.svg", kCrispStripes);
  writeFile("elbow.svg", readFile(kAssets + "/drawings/pipe_elbow.svg"));
  struct Case {
    const char* file;
    Rect box;
    // Mostly expects fewer than half the points to be rendered one by one. Never keeps no mask
    // bytes at all.
    enum { Mostly, Partly, Never } fromMask;  // how the answers come: aliased edges are always rendered
  };
  const Case cases[] = {
      {"ring.svg", {-20, -20, 40, 40}, Case::Mostly},  {"ring.svg", {0, 0, 700, 500}, Case::Mostly},
      {"ring.svg", {3, -2, 120, 9}, Case::Mostly},     {"ring.svg", {0.3, 0.7, 4, 6}, Case::Partly},
      {"elbow.svg", {-9, -9, 34, 34}, Case::Mostly},   {"elbow.svg", {-50, -10, 260, 61}, Case::Mostly},
      {"stripes.svg", {0, 0, 40, 40}, Case::Never},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " in " + std::to_string(c.box.w) + " x " + std::to_string(c.box.h));
    const Rect& b = c.box;
    Scene s(R"({"id": 1, "type": "drawing", "file": ")" + std::string(c.file) + R"(", "bounds": [)" +
                std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.w) + "," + std::to_string(b.h) +
                "]}",
            life(1, 1, ""));
    // The reference to the caches is taken once; its counters are read later, after hit tests have
    // updated them.
    const render::ImageCaches& caches = *render::renderOf(*s.movie).images;
    auto points = pointsOver(b, 40, 1500);
    int hits = expectAnswersAsRendered(*s.child(0), points);
    // More than 100 hits, and at least 500 misses, so each case tests both answers.
    EXPECT_GT(hits, 100);
    EXPECT_LT(hits, int(points.size()) - 500);
    if (c.fromMask == Case::Mostly) {
      EXPECT_LT(caches.hitRenders, points.size() / 2);
    }
    // A pointer resting on an edge: the point is rendered once, not at every ask.
    const uint64_t rendered = caches.hitRenders;
    for (int again = 0; again < 3; ++again)
      for (size_t k = points.size() - 32; k < points.size(); ++k)
        hitTestObject(*s.child(0), points[k].first, points[k].second);
    EXPECT_LE(caches.hitRenders, rendered + 32);
    // The mask counts towards the drawings' images, and goes with them.
    EXPECT_EQ(caches.bytes > 0, c.fromMask != Case::Never);
    dropDrawnImages(*s.player);
    EXPECT_EQ(caches.bytes, 0u);
    EXPECT_TRUE(caches.drawings.empty());
  }
}

// Takes every drawing in the shipped asset movie, at its declared bounds, through the same
// comparison with its rendered answer.
TEST(Render, HitTestsOnTheShippedDrawingsAnswerAsRenderingThem) {
  auto movie = loadMovieDefinitions(kAssets);
  Player p(movie, ClassRegistry{}, PlayerOptions{});
  // loadAll loads every file before any drawing is hit-tested.
  p.loadAll();
  size_t drawings = 0, asked = 0;
  for (const auto& [id, c] : movie->characters) {
    if (c.kind != CharKind::Drawing) continue;
    SCOPED_TRACE(c.file);
    ++drawings;
    auto points = pointsOver(c.bounds, 24, 300);
    asked += points.size();
    expectAnswersAsRendered(*p.instantiate(id), points);
  }
  EXPECT_GT(drawings, 20u);
  // Over all shipped drawings, fewer than half the points asked may need a render of their own.
  EXPECT_LT(render::renderOf(*movie).images->hitRenders, asked / 2);
}

// ---- drawings sharing a file ---------------------------------------------------------------

TEST(Render, DrawingsNamingOneFileShareOneParseAndDrawIntoTheirOwnBoxes) {
  // A folder of its own, so that the symlink and the movie JSON do not collide with the shared
  // scratch files.
  scratch::Dir folder("render_test_shared");
  folder.write("drawings/halves.svg", kHalves);
  // alias.svg is a relative symlink to halves.svg, so two names reach one file on disk.
  fs::create_symlink("halves.svg", folder.path() / "drawings/alias.svg");
  auto drawing = [](int id, const char* file, const char* box) {
    return R"({"id": )" + std::to_string(id) + R"(, "type": "drawing", "file": "drawings/)" + file +
           R"(", "bounds": )" + box + "},";
  };
  folder.write("movie/00_movie.json",
               R"({"stage": {"width": 320, "height": 480}, "characters": [)" + drawing(1, "halves.svg", "[0, 0, 40, 40]") +
                   drawing(2, "halves.svg", "[0, 0, 80, 40]") + drawing(3, "alias.svg", "[0, 0, 40, 80]") +
                   drawing(4, "halves.svg", "[0, 0, 40, 40]") + R"({"id": 0, "type": "clip", "lives": [)" +
                   life(1, 1, "") + "," + life(2, 2, R"("y": 100)") + "," + life(3, 3, R"("y": 200)") + "," +
                   life(4, 4, R"("x": 200)") + "]}]}");
  // Loaded through loadMovieDefinitions from the folder, not through Scene, so the loader's own
  // path handling is the one tested.
  auto movie = loadMovieDefinitions(folder.str());
  Player p(movie, ClassRegistry{}, PlayerOptions{});
  p.start();
  auto native = [&](int id) { return render::drawingOf(movie->characters.at(id)); };
  // The four characters, alias included, share a single parsed SVG.
  EXPECT_EQ(render::renderOf(*movie).svgs.size(), 1u);
  EXPECT_EQ(native(2)->svg, native(1)->svg);
  EXPECT_EQ(native(3)->svg, native(1)->svg);
  // Drawings 1 and 4 have the same box and share one native object; drawing 2's box differs, so it
  // gets one of its own.
  EXPECT_EQ(native(4), native(1));  // the same box: the same images too
  EXPECT_NE(native(2), native(1));
  // Each draws into its own box, from vectors and then from its kept images,
  // which stand at the same device transform but never stand in for another's.
  const struct {
    int x, y;
    Rgb want;
  } at[] = {{10, 20, kRed},   {30, 20, kBlue},   {10, 120, kWhite}, {30, 120, kRed}, {50, 120, kBlue},
            {10, 210, kWhite}, {10, 240, kRed}, {30, 240, kBlue},  {210, 20, kRed}, {230, 20, kBlue}};
  for (int frame = 0; frame < 3; ++frame) {
    Image img(p, 1);
    for (const auto& a : at) EXPECT_TRUE(near(img.at(a.x, a.y), a.want)) << a.x << ", " << a.y << " frame " << frame;
  }
}

// ---- scale and pictures ---------------------------------------------------------------------

TEST(Render, ScaleTwoIsDrawnAtFullResolution) {
  Scene s(rectChar(1, "[10, 10, 40, 40]", "#0000ff"), life(1, 1, ""));
  std::string file = (files().path() / "stage2.png").string(), err;
  // Writing at scale 2 must give a 640 x 960 PNG, the stage's 320 x 480 doubled.
  ASSERT_TRUE(writeStagePng(*s.player, file, 2, err)) << err;
  cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
  EXPECT_EQ(cairo_image_surface_get_width(png), 640);
  EXPECT_EQ(cairo_image_surface_get_height(png), 960);
  cairo_surface_destroy(png);
  Image img(*s.player, 2);
  // The rect covers stage x 10..50, which is device x 20..100, so pixel 20 is inside and 19 is
  // outside. A tolerance of 0 demands an edge with no blending.
  EXPECT_TRUE(near(img.at(20, 50), kBlue, 0));  // just inside the edge at x = 10
  EXPECT_TRUE(near(img.at(19, 50), kWhite, 0));
  // A file that cannot be written gives false, and an error that names the path.
  EXPECT_FALSE(writeStagePng(*s.player, "/nonexistent/dir/x.png", 1, err));
  EXPECT_NE(err.find("/nonexistent/dir/x.png"), std::string::npos);
  // A shot is at most kMaxShotSide a side, whatever the stage.
  s.movie->width = 4000;
  err.clear();
  EXPECT_FALSE(writeStagePng(*s.player, file, 3, err));
  // A stage 4000 wide at scale 3 gives 12000 device pixels, and 480 * 3 gives 1440; the width
  // passes the 8192 limit, so nothing is written.
  EXPECT_NE(err.find("12000 x 1440 pixels, more than 8192 a side"), std::string::npos) << err;
}

TEST(Render, PicturesDrawIntoTheirBoundsDecodedOnlyAtTheSizeShown) {
  // 400 x 400: left half red, right half green; shown 50 x 50.
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 400);
  cairo_t* cr = cairo_create(src);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_rectangle(cr, 0, 0, 200, 400);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 1, 0);
  cairo_rectangle(cr, 200, 0, 200, 400);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(src, (files().path() / "halves.png").c_str());
  cairo_surface_destroy(src);
  for (const char* place : {R"("x": 100, "y": 100)", R"("x": 100, "y": 100, "rot": 30)"}) {
    SCOPED_TRACE(place);
    Scene s(R"({"id": 1, "type": "bitmap", "picture": 5, "bounds": [0, 0, 50, 50]})", life(1, 1, place),
            R"("pictures": [{"id": 5, "file": "halves.png"}],)");
    auto* pic = render::pictureOf(s.movie->pictures.at(5));
    ASSERT_TRUE(pic);
    // Loading keeps no decoded image, so the first draw below is what decodes one.
    EXPECT_TRUE(pic->images.empty());  // loading keeps the file's bytes only
    Image img(*s.player, 2);
    EXPECT_EQ(pic->images.size(), 1u);
    // Shown 50 wide at scale 2, the picture needs 100 device pixels, not its 400.
    for (const auto& decoded : pic->images) EXPECT_LE(cairo_image_surface_get_width(decoded.surface.get()), 100);
    Matrix m = s.child(0)->matrix();
    // Local x 12 of 50 maps to source x 96, in the red half, and local 38 maps to 304, in the
    // green half. m.apply turns the local points into stage points, which are doubled for the
    // image.
    double lx = 12, ly = 25, rx = 38, ry = 25;
    m.apply(lx, ly);
    m.apply(rx, ry);
    EXPECT_TRUE(near(img.at(int(lx * 2), int(ly * 2)), kRed, 3));
    EXPECT_TRUE(near(img.at(int(rx * 2), int(ry * 2)), kGreen, 3));
  }
}

// ---- numbers past every pixel grid ------------------------------------------------------

// Placements and sizes that no device can show still draw, hit-test and find
// links without a float-to-int conversion out of range (the sanitized build
// stops on one).
TEST(Render, HugeNumbersDrawWithoutOverflow) {
  writeFile("ringed.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="-20 -20 40 40">)"
                          R"(<circle r="18" fill="#00ff00" stroke="#000000" stroke-width="2"/></svg>)");
  cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 8, 8);
  cairo_surface_write_to_png(small, (files().path() / "small.png").c_str());
  cairo_surface_destroy(small);
  struct Case {
    const char* name;
    std::function<void(Movie&, DisplayObject&)> edit;
  };
  // Each case edits the movie's definitions or the placed object; the cases that change
  // definitions ignore the object.
  const Case cases[] = {
      {"drawing bounds at x 3e9", [](Movie& m, DisplayObject&) { m.characters.at(1).bounds.x = 3e9; }},
      {"drawing placed at x 1e300", [](Movie&, DisplayObject& o) { o.setX(1e300); }},
      {"drawing scaled 1e300", [](Movie&, DisplayObject& o) { o.setScaleX(1e300); }},
      // Its arcs would take Cairo hours to follow at that size.
      {"drawing scaled 1e13 over the stage", [](Movie&, DisplayObject& o) {
         o.setScaleX(1e13);
         o.setScaleY(1e13);
       }},
      {"picture 1.2e9 wide", [](Movie& m, DisplayObject&) { m.characters.at(2).bounds.w = 1.2e9; }},
      {"picture at x -1e300", [](Movie&, DisplayObject& o) { o.setX(-1e300); }},
      {"text box 1e300 wide", [](Movie& m, DisplayObject&) { m.characters.at(3).bounds.w = 1e300; }},
      {"leading 1e300", [](Movie& m, DisplayObject&) { m.characters.at(3).style.leading = 1e300; }},
      {"letter spacing 1e300", [](Movie& m, DisplayObject&) { m.characters.at(3).style.letterSpacing = 1e300; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(R"({"id": 1, "type": "drawing", "file": "ringed.svg", "bounds": [-20, -20, 40, 40]},)"
            R"({"id": 2, "type": "bitmap", "picture": 5, "bounds": [0, 0, 50, 50]},)" +
                textChar(3, 1, "Primera\\rSegunda", R"(, "wrap": true, "links": ["https://uno.example"])"),
            life(1, 1, R"("x": 100, "y": 100)") + "," + life(2, 2, R"("x": 10, "y": 300)") + "," +
                life(3, 3, R"("x": 10, "y": 10)"),
            std::string(R"("pictures": [{"id": 5, "file": "small.png"}],)") + fontsJson());
    // The same edit goes to all three children, so a placement edit reaches the drawing, the
    // picture and the text alike.
    for (int i = 0; i < 3; ++i) c.edit(*s.movie, *s.child(i));
    // Three frames, the middle one at scale 2. These and the hit tests have no expected values;
    // they must simply run to the end.
    for (int frame = 0; frame < 3; ++frame) Image img(*s.player, frame == 1 ? 2 : 1);
    for (int i = 0; i < 3; ++i) hitTestObject(*s.child(i), 1e300, -1e300);
    auto tf = std::dynamic_pointer_cast<TextField>(s.child(2));
    ASSERT_TRUE(tf);
    // The field is shrunk by 1e-4 and its box set to 2e300 wide before the text changes, so the
    // new layout is built for those numbers.
    tf->setScaleX(1e-4);
    s.movie->characters.at(3).bounds = {-1e300, -1e300, 2e300, 2e300};
    tf->setText("Otra");  // a fresh layout for the new box
    linkAt(*tf, 1e300, 1e300);
    linkAt(*tf, -1e300, 5);
  }
}

// What Cairo cannot draw stays within its object: a context in an error
// state stays so for good and draws nothing more, and the objects drawn after
// a failing one must still show. A text at a device size of 1e9 is one the
// font library refuses.
TEST(Render, AnObjectThatFailsToDrawLeavesTheOthersDrawn) {
  // Both modes need a failure in one object while a green rect drawn later must still appear.
  for (bool textAt1e9 : {true, false}) {
    SCOPED_TRACE(textAt1e9 ? "a text at a device size of 1e9" : "an object whose drawing fails");
    // Character 1 is the label, clip 2 holds it beside green rect 3 at (100, 100), and the root
    // places the clip and one more rect at (200, 300).
    const std::string label = textChar(1, 1, "JUGAR", R"(, "wrap": true, "align": "center")", "[0, 0, 70, 28.3]");
    const char* scale = textAt1e9 ? R"("sx": 1000, "sy": 1000)" : "";
    Scene s(label + "," + R"({"id": 2, "type": "clip", "lives": [)" + life(1, 1, scale) + "," +
                life(2, 3, R"("x": 100, "y": 100)") + "]}," + rectChar(3, "[0, 0, 40, 40]", "#00ff00"),
            life(1, 2, scale) + "," + life(2, 3, R"("x": 200, "y": 300)"), fontsJson());
    // A size of 1000, under the label's sx 1000 and the clip's sx 1000, gives a device size of 1e9
    // at scale 1.
    s.movie->characters.at(1).style.size = 1000;
    auto pair = std::dynamic_pointer_cast<DisplayObjectContainer>(s.child(0));
    // In the second mode this hook makes the label inside the clip fail after drawing, while the
    // text stays at an ordinary scale.
    render::failAfterDrawing = textAt1e9 ? nullptr : pair->getChildAt(0).get();
    for (double at : {1.0, 2.0}) {
      Image img(*s.player, at);
      EXPECT_TRUE(near(img.at(int(220 * at), int(320 * at)), kGreen)) << at;
      // At a scale of 1000, the clip's rect at (100, 100) lands far off the stage, so (120, 120)
      // is white; unscaled, it covers 100..140 and shows green.
      EXPECT_TRUE(near(img.at(int(120 * at), int(120 * at)), textAt1e9 ? kWhite : kGreen)) << at;
    }
    // Drawn into a context of the caller's: its own pixels are there too.
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480);
    cairo_t* cr = cairo_create(target);
    cairo_rectangle(cr, 200, 300, 30, 30);
    cairo_clip(cr);
    renderStage(cr, *s.player, 1);
    cairo_destroy(cr);
    cairo_surface_flush(target);
    EXPECT_TRUE(near(pixels::pixelAt(target, 220, 320), kGreen));
    // An ARGB32 surface starts as all zeros, so (0, 0, 0) here means nothing was drawn outside the
    // clip.
    EXPECT_EQ(pixels::pixelAt(target, 10, 10), (Rgb{0, 0, 0}));  // outside the clip: untouched
    cairo_surface_destroy(target);
    // The hook is global, so it is cleared before the next mode and the next test.
    render::failAfterDrawing = nullptr;
  }
}

// ---- drawing only what changed ----------------------------------------------------------------

// An image kept from one drawing to the next and drawn only where the tracker
// says, beside a whole drawing of the same stage.
class KeptStage {
 public:
  // Sizes round up: at scale 700/480, 320 gives 466.67, so 467 pixels, and 480 gives exactly 700.
  // The kept image persists between steps and is drawn into only through the collected rects.
  KeptStage(Player& p, double scale)
      : p_(p), scale_(scale), w_(int(std::ceil(320 * scale))), h_(int(std::ceil(480 * scale))),
        kept_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w_, h_)) {}
  ~KeptStage() { cairo_surface_destroy(kept_); }
  StageDamage& damage() { return damage_; }
  // The share of the stage drawn again.
  double drawn() const {
    long n = 0;
    for (const auto& r : rects_) n += long(r.w) * r.h;
    return double(n) / (double(w_) * h_);
  }
  // Draws what changed; the kept image must then be the whole drawing.
  ::testing::AssertionResult step() {
    // collect is called once per step, and its rects decide the only pixels redrawn in kept_.
    rects_ = damage_.collect(p_, scale_);
    cairo_t* cr = cairo_create(kept_);
    renderStageRects(cr, p_, scale_, rects_);
    cairo_destroy(cr);
    cairo_surface_t* whole = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w_, h_);
    cr = cairo_create(whole);
    // A fresh surface is drawn whole each time, and the kept one must match it pixel for pixel.
    renderStage(cr, p_, scale_);
    cairo_destroy(cr);
    cairo_surface_flush(kept_);
    cairo_surface_flush(whole);
    int differ = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) differ += pixels::pixelAt(kept_, x, y) != pixels::pixelAt(whole, x, y);
    cairo_surface_destroy(whole);
    if (differ) return ::testing::AssertionFailure() << differ << " pixels differ from a whole drawing";
    return ::testing::AssertionSuccess();
  }

 private:
  Player& p_;
  double scale_;
  // Declared before kept_, so the initializer list has w_ and h_ set before it creates the
  // surface.
  int w_, h_;
  cairo_surface_t* kept_;
  // Carries what it has seen from one collect to the next; forget() makes the next collect cover
  // the whole stage.
  StageDamage damage_;
  std::vector<PixelRect> rects_;
};

TEST(Render, DrawingWhatChangedGivesTheWholeDrawingsPixels) {
  writeFile("halves.svg", kHalves);
  const std::string button =
      R"({"id": 5, "type": "button", "records": [{"char": 6, "states": ["up", "over", "down", "hit"]}]})";
  const std::string pair = R"({"id": 10, "type": "clip", "lives": [)" + life(1, 2, "") + "," +
                           life(2, 2, R"("x": 30, "y": 30)") + "]}";
  // 700 / 480: the stage's right edge falls within a pixel.
  for (double scale : {1.0, 1.5, 700.0 / 480}) {
    SCOPED_TRACE(scale);
    Scene s(rectChar(1, "[0, 0, 100, 100]", "#ff0000") + "," + rectChar(2, "[0, 0, 60, 60]", "#0000ff") + "," +
                R"({"id": 3, "type": "drawing", "file": "halves.svg", "bounds": [-20, -20, 40, 40]},)" +
                textChar(4, 1, "Nivel") + "," + textChar(6, 1, "JUGAR", R"(, "overColor": "#0000ff")") + "," +
                button + "," + rectChar(7, "[-20, -20, 40, 40]", "#000000") + "," + pair,
            life(1, 1, R"("x": 10, "y": 10)") + "," + life(2, 2, R"("x": 50, "y": 50)") + "," +
                life(3, 10, R"("x": 170, "y": 20)") + "," + life(4, 3, R"("x": 60.3, "y": 200)") + "," +
                life(5, 4, R"("x": 150, "y": 200)") + "," + life(6, 5, R"("x": 20, "y": 300)") + "," +
                life(7, 7, R"("x": 250, "y": 350)", R"(, "clipDepth": 8)") + "," + life(8, 1, R"("x": 200, "y": 300)"),
            fontsJson());
    auto at = [&](int i) { return s.child(i); };
    // Indices follow the depths: the pair sits at depth 3, so it is index 2, and the drawing is
    // index 3. The moves below shift these indices until the next case puts things back.
    enum { kBottom, kTop, kPair, kDrawing, kText, kButton, kMask, kMasked };
    KeptStage k(*s.player, scale);
    ASSERT_TRUE(k.step());
    EXPECT_EQ(k.drawn(), 1.0);  // the first drawing is whole
    ASSERT_TRUE(k.step());
    EXPECT_EQ(k.drawn(), 0.0);  // nothing changed
    struct Case {
      const char* what;
      std::function<void()> change;
    };
    // Each change must redraw some pixels but under a quarter of the stage, and the next step must
    // redraw nothing.
    const Case cases[] = {
        {"a drawing moves by a fraction", [&] { at(kDrawing)->setX(at(kDrawing)->x() + 0.3); }},
        {"a drawing turns", [&] { at(kDrawing)->setRotation(at(kDrawing)->rotation() + 30); }},
        {"a drawing is scaled", [&] { at(kDrawing)->setScaleY(1.7); }},
        {"a group's opacity", [&] { at(kPair)->setAlpha256(128); }},
        {"a member of a group moves", [&] {
           auto pairClip = std::dynamic_pointer_cast<DisplayObjectContainer>(at(kPair));
           pairClip->getChildAt(1)->setY(20);
         }},
        {"a text changes", [&] { std::dynamic_pointer_cast<TextField>(at(kText))->setText("Nivel 10"); }},
        {"a text hides", [&] { at(kText)->setVisible(false); }},
        {"a text shows", [&] { at(kText)->setVisible(true); }},
        {"a button lights", [&] { std::dynamic_pointer_cast<SimpleButton>(at(kButton))->setShownState(SimpleButton::Over); }},
        {"a mask moves", [&] { at(kMask)->setX(240); }},
        {"masked content moves", [&] { at(kMasked)->setY(310); }},
        {"the bottom rect comes on top", [&] { s.player->root()->addChild(at(kBottom)); }},
        {"it goes back under", [&] { s.player->root()->addChildAt(at(7), 0); }},
        {"a drawing goes", [&] { s.player->root()->removeChildAt(kDrawing); }},
        {"and comes back", [&] {
           auto d = s.player->instantiate(3);
           // Fractional placements put the new drawing's edges inside pixels.
           d->setX(100.6);
           d->setY(150.2);
           s.player->root()->addChildAt(d, kDrawing);
         }},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      c.change();
      EXPECT_TRUE(k.step());
      EXPECT_GT(k.drawn(), 0.0);
      EXPECT_LT(k.drawn(), 0.25);
      // Drawn images settle in a frame or two: their pixels stay.
      EXPECT_TRUE(k.step());
      EXPECT_EQ(k.drawn(), 0.0);
    }
    // After forget(), the next step must redraw the whole stage.
    k.damage().forget();
    ASSERT_TRUE(k.step());
    EXPECT_EQ(k.drawn(), 1.0);
  }
}

// Each level of masks within masks holds two images of the mask's size
// while it is drawn: past 16 levels what they mask is not drawn at all, and
// the damage tracker sees the same.
TEST(Render, MasksNestedPastSixteenLevelsHideWhatTheyMask) {
  writeFile("disc.svg", kDisc);
  for (int levels : {16, 17}) {
    SCOPED_TRACE(levels);
    std::string lives;
    // Every level places the disc at (100, 100) with clipDepth levels + 1, so each mask covers all
    // the deeper ones and the red rect at the bottom.
    for (int k = 1; k <= levels; ++k)
      lives += life(k, 2, R"("x": 100, "y": 100)", R"(, "clipDepth": )" + std::to_string(levels + 1)) + ",";
    Scene s(rectChar(1, "[0, 0, 200, 200]", "#ff0000") + "," +
                R"({"id": 2, "type": "drawing", "file": "disc.svg", "bounds": [-20, -20, 40, 40]})",
            lives + life(levels + 1, 1, ""));
    Image img(*s.player, 1);
    // With 16 levels the red shows through the disc at (100, 100); at 17, what they mask is not
    // drawn, so it stays white.
    EXPECT_TRUE(near(img.at(100, 100), levels <= 16 ? kRed : kWhite));
    EXPECT_TRUE(near(img.at(130, 100), kWhite));
    KeptStage k(*s.player, 1);
    ASSERT_TRUE(k.step());
    // Moving the innermost mask by 4 must still give the whole drawing's pixels, with 16 levels
    // and with 17.
    s.child(levels - 1)->setX(104);
    EXPECT_TRUE(k.step());
  }
}

TEST(Render, PictureImagesAreKeptPerSizeAndNoLargerThanTheStageShows) {
  // A plain 64 x 64 picture, whose content the test never reads.
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
  cairo_surface_write_to_png(src, (files().path() / "plain.png").c_str());
  cairo_surface_destroy(src);
  // One picture at two sizes, and once far larger than the stage.
  Scene s(R"({"id": 1, "type": "bitmap", "picture": 5, "bounds": [0, 0, 50, 50]},)"
          R"({"id": 2, "type": "bitmap", "picture": 5, "bounds": [0, 0, 100, 100]},)"
          R"({"id": 3, "type": "bitmap", "picture": 5, "bounds": [-16000, -16000, 32000, 32000]})",
          life(1, 1, R"("x": 10, "y": 10)") + "," + life(2, 2, R"("x": 100, "y": 10)") + "," + life(3, 3, ""),
          R"("pictures": [{"id": 5, "file": "plain.png"}],)");
  auto* pic = render::pictureOf(s.movie->pictures.at(5));
  ASSERT_TRUE(pic);
  // A temporary Image draws the stage once and is dropped.
  Image(*s.player, 2);
  uint64_t decoded = decodedPictures(*s.player);
  EXPECT_EQ(decoded, 3u);
  for (int frame = 0; frame < 3; ++frame) Image(*s.player, 2);
  // The three later frames decode nothing new, so each size is kept once.
  EXPECT_EQ(decodedPictures(*s.player), decoded);  // each size decoded once
  ASSERT_EQ(pic->images.size(), 3u);
  for (const auto& e : pic->images) {
    // Even the 32000 bitmap is decoded no larger than the 640 x 960 stage at scale 2.
    EXPECT_LE(cairo_image_surface_get_width(e.surface.get()), 640);
    EXPECT_LE(cairo_image_surface_get_height(e.surface.get()), 960);
  }
  dropDrawnImages(*s.player);
  EXPECT_TRUE(pic->images.empty());
}

// ---- loader errors -------------------------------------------------------------------------

std::string collection(uint32_t n) { return fontcollection::make(kAssets + "/fonts/gothic-bold.ttf", n); }

TEST(Render, DamagedFilesThrowLoadErrorsNamingTheFile) {
  // The asset JPEG is read whole, and the test cuts it in half.
  std::ifstream jpg(kAssets + "/pictures/p89.jpg", std::ios::binary);
  std::string jpeg((std::istreambuf_iterator<char>(jpg)), {});
  cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  // The PNG is cut by 20 bytes, so its header stays whole and only its end is lost.
  std::string png = (files().path() / "whole.png").string();
  cairo_surface_write_to_png(small, png.c_str());
  cairo_surface_destroy(small);
  std::ifstream pin(png, std::ios::binary);
  std::string pngBytes((std::istreambuf_iterator<char>(pin)), {});

  struct Case {
    const char* what;
    std::string path;
    std::function<void(const std::string&)> load;
  };
  CharacterDef drawing;
  PictureDef picture;
  Movie fonts;
  // Each case must throw a load error that names its path. A collection of nine faces fails, while
  // four faces load below.
  const Case cases[] = {
      {"damaged drawing", writeFile("bad.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect"),
       [&](const std::string& p) { loadDrawingFile(drawing, p); }},
      {"missing drawing", (files().path() / "none.svg").string(), [&](const std::string& p) { loadDrawingFile(drawing, p); }},
      {"truncated jpeg", writeFile("cut.jpg", jpeg.substr(0, jpeg.size() / 2)),
       [&](const std::string& p) { loadPictureFile(picture, p); }},
      {"truncated png", writeFile("cut.png", pngBytes.substr(0, pngBytes.size() - 20)),
       [&](const std::string& p) { loadPictureFile(picture, p); }},
      {"not a picture", writeFile("junk.png", "hello"), [&](const std::string& p) { loadPictureFile(picture, p); }},
      {"missing font", (files().path() / "none.ttf").string(), [&](const std::string& p) { loadFontFile(fonts, p); }},
      {"not a font", writeFile("junk.ttf", "hello"), [&](const std::string& p) { loadFontFile(fonts, p); }},
      {"a collection of 9 faces", writeFile("many.ttc", collection(9)),
       [&](const std::string& p) { loadFontFile(fonts, p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ptest::expectLoadError([&] { c.load(c.path); }, c.path, c.what);
  }
  // After every failed load, the definitions hold no native object.
  EXPECT_FALSE(drawing.native);
  EXPECT_FALSE(picture.native);
  EXPECT_NO_THROW(loadFontFile(fonts, writeFile("four.ttc", collection(4))));
}

TEST(Render, DrawingsThatCouldEmbedAPictureAreRefused) {
  const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")"
                           R"( xmlns:s="http://www.w3.org/2000/svg" width="40" height="40">)";
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  // Images, filter images, data addresses in any case, however they are spelt through references
  // or escapes, and DOCTYPE entities are all refused at load.
  const std::pair<const char*, std::string> cases[] = {
      {"image element", open + R"(<image width="40" height="40" href=")" + png + R"("/></svg>)"},
      {"prefixed image element", open + R"(<s:image width="40" height="40" xlink:href="x.png"/></svg>)"},
      {"filter image", open + R"(<filter id="f"><feImage href="x.png"/></filter></svg>)"},
      {"data address in a use", open + R"(<use href="DATA:image/svg+xml;base64,PHN2Zy8+"/></svg>)"},
      {"spelt with a character reference", open + R"(<use href="&#100;ata:image/svg+xml,x"/></svg>)"},
      {"spelt with a css escape", open + R"(<style>@import url("d\61ta:text/css,x");</style></svg>)"},
      {"entity", "<!DOCTYPE svg [<!ENTITY i \"x\">]>" + open + "</svg>"},
  };
  for (const auto& [what, svg] : cases) {
    SCOPED_TRACE(what);
    std::string path = writeFile("embeds.svg", svg);
    CharacterDef drawing;
    // The returned message must say "refused", so these are told apart from damaged files.
    std::string msg = ptest::expectLoadError([&] { loadDrawingFile(drawing, path); }, path, what);
    EXPECT_NE(msg.find("refused"), std::string::npos) << msg;
    EXPECT_FALSE(drawing.native);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* cr = cairo_create(s);
    // drawSvgFile refuses the same content when asked to draw it directly, returning false.
    EXPECT_FALSE(drawSvgFile(cr, files().path().string(), "embeds.svg", 0, 0, 8, 8));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
  }
  // Plain shapes, references inside the file and the five XML escapes pass.
  std::string path = writeFile("plain.svg", open + R"(<defs><linearGradient id="g"/></defs>)"
                                                   R"svg(<rect width="4" height="4" fill="url(#g)"/><g id="a&amp;b"/></svg>)svg");
  CharacterDef drawing;
  EXPECT_NO_THROW(loadDrawingFile(drawing, path));
  // The icon's drawing is opened beneath its folder: a link out of it draws nothing.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_t* cr = cairo_create(s);
  std::string dir = (files().path() / "icon").string();
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink(path, dir + "/out.svg");
  std::filesystem::create_symlink("../plain.svg", dir + "/up.svg");
  // Drawn from its own folder, the plain file draws.
  EXPECT_TRUE(drawSvgFile(cr, files().path().string(), "plain.svg", 0, 0, 8, 8));
  // Reached through links in the icon folder, by an absolute target or through "..", the same file
  // draws nothing.
  EXPECT_FALSE(drawSvgFile(cr, dir, "out.svg", 0, 0, 8, 8));
  EXPECT_FALSE(drawSvgFile(cr, dir, "up.svg", 0, 0, 8, 8));
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

}  // namespace
