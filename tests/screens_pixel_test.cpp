// Chosen pixels of the title and game screens, drawn as the window draws them.
#include <cairo.h>
#include <gtest/gtest.h>

#include "player/render.h"
#include "tests/game_fixture.h"
#include "tests/pixels.h"
#include "tests/player_test_util.h"

using namespace testgame;
using pixels::Rgb;

namespace {

struct Shot {
  cairo_surface_t* s;
  explicit Shot(Game& g) : s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480)) {
    cairo_t* cr = cairo_create(s);
    player::renderStage(cr, *g.p, 1);
    cairo_destroy(cr);
    cairo_surface_flush(s);
  }
  ~Shot() { cairo_surface_destroy(s); }
  Rgb at(int x, int y) const { return pixels::pixelAt(s, x, y); }
  // How many pixels of the box are close to the colour.
  int count(int x0, int y0, int x1, int y1, Rgb c, int tol = 40) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        Rgb p = at(x, y);
        n += std::abs(p.r - c.r) <= tol && std::abs(p.g - c.g) <= tol && std::abs(p.b - c.b) <= tol;
      }
    return n;
  }
};

constexpr Rgb kWhite{255, 255, 255}, kInk{0x33, 0x33, 0x33};

TEST(ScreenPixels, PreloaderShowsTheSpinnerWhileTheRestLoads) {
  player::PlayerOptions o;
  o.loadUpFront = false;  // as the window loads: in steps between frame ticks
  Game g(1, false, o);
  g.p->start();
  ptest::holdLoading(*g.p, true);
  auto li = g.p->loaderInfo();
  EXPECT_LT(li.bytesLoaded, li.bytesTotal / 10);
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    Shot s(g);
    // The grey gear centred on (283, 441), white everywhere else.
    EXPECT_GT(s.count(251, 409, 315, 473, Rgb{0x80, 0x80, 0x80}, 60), 600);
    EXPECT_EQ(s.count(0, 0, 320, 400, kWhite, 0), 320 * 400);
    EXPECT_EQ(s.count(0, 0, 240, 480, kWhite, 0), 240 * 480);
    g.ticks(30);
    EXPECT_EQ(g.frame(), 1);
  }
  ptest::holdLoading(*g.p, false);
  g.p->loadAll();
  g.ticks(2);
  EXPECT_EQ(g.frame(), 2);
}

TEST(ScreenPixels, TitleScreen) {
  Game g;
  g.toTitle();
  Shot s(g);
  // "JUGAR": a white box with dark letters inside it.
  EXPECT_GT(s.count(91, 336, 173, 372, kWhite, 8), 1500);
  EXPECT_GT(s.count(100, 340, 165, 368, kInk, 30), 40);
  // The title and the instructions are white ink over the board backing.
  EXPECT_GT(s.count(50, 62, 225, 86, kWhite, 30), 60);
  EXPECT_GT(s.count(44, 122, 230, 290, kWhite, 30), 800);
  // The dark stone wall around a lighter board backing.
  EXPECT_LT(s.at(290, 300).luma(), 90);
  EXPECT_GT(s.at(50, 310).luma(), s.at(290, 300).luma() + 40);
}

TEST(ScreenPixels, GameScreen) {
  Game g;
  g.toGame();
  g.p->pointerMove(319, 479);  // nothing hovered
  g.wait(1000);
  Shot s(g);
  // The level and seconds boxes: white, with dark digits.
  EXPECT_EQ(s.at(243, 125).r, 255);
  EXPECT_EQ(s.at(243, 205).r, 255);
  EXPECT_GT(s.count(258, 159, 302, 184, kInk, 30), 20);   // "0" in caja_nivel
  EXPECT_GT(s.count(250, 130, 310, 155, kInk, 30), 40);   // "Nivel"
  // The restart buttons' white plates at the bottom.
  EXPECT_GT(s.count(145, 446, 231, 476, kWhite, 8), 1000);
  EXPECT_GT(s.count(39, 446, 125, 476, kWhite, 8), 1000);
  // A straight piece in (0, 2) shows its light pipe down the middle of the cell.
  EXPECT_GT(s.at(160, 70).luma(), 200);
  // The board backing between pipes is mid-tone, the wall beyond it dark.
  EXPECT_LT(s.at(300, 400).luma(), 90);
  // White "QUELMORIA" at the top.
  EXPECT_GT(s.count(60, 12, 220, 44, kWhite, 30), 80);
}

}  // namespace
