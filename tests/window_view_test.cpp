// The window at fractional scales: its first size, where the stage stands in
// it, taps landing on what is drawn under them, and the stage drawn in the
// window as a shot draws it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/view.h"
#include "player/render.h"
#include "tests/game_fixture.h"
#include "tests/pixels.h"

using namespace testgame;
using pixels::Rgb;
using quelmoria::StageView;

namespace {

TEST(WindowView, FirstSizeIsTheLargestThatFitsAtTwoToThree) {
  struct Case {
    int usableW, usableH;
    double forced;
    int w, h;
    double scale;
    bool reduced = false;
  } cases[] = {
      {1024, 768, 0, 480, 720, 1.5},
      {1920, 1080, 0, 680, 1020, 2.125},
      {1920, 1040, 0, 640, 960, 2},       // a panel takes some height
      {500, 2000, 0, 480, 720, 1.5},      // narrow: the width decides
      {800, 600, 0, 360, 540, 1.125},
      {200, 150, 0, 80, 120, 0.25},       // never below a quarter
      {1024, 768, 1.5, 480, 720, 1.5},
      {1024, 768, 1, 320, 480, 1},
      {1024, 768, 1.3, 416, 624, 1.3},    // a forced scale that fits stays, fractions and all
      {100000, 100000, 0, 5120, 7680, 16},
      {100000, 100000, 16, 5120, 7680, 16},
      // A forced scale too large for the screen comes down to the largest that fits.
      {1024, 768, 2.25, 480, 720, 1.5, true},
      {1024, 768, 16, 480, 720, 1.5, true},
      {1920, 1080, 3, 680, 1020, 2.125, true},
      {1024, 768, 1.625, 480, 720, 1.5, true},
      {200, 150, 1, 80, 120, 0.25, true},
      {200, 150, 0.25, 80, 120, 0.25},    // the smallest is kept even where it does not fit
      // The screen's area unknown: a forced scale stands, and the choice is 1.
      {0, 0, 16, 5120, 7680, 16},
      {0, 0, 0, 320, 480, 1},
  };
  for (const auto& c : cases) {
    auto s = quelmoria::firstWindowSize(320, 480, c.usableW, c.usableH, c.forced);
    std::string where = std::to_string(c.usableW) + "x" + std::to_string(c.usableH) + " " + std::to_string(c.forced);
    EXPECT_EQ(s.w, c.w) << where;
    EXPECT_EQ(s.h, c.h) << where;
    EXPECT_DOUBLE_EQ(s.scale, c.scale) << where;
    EXPECT_EQ(s.reduced, c.reduced) << where;
  }
}

TEST(WindowView, StageIsCentredAtTheLargestScale) {
  struct Case {
    int winW, winH;
    StageView want;
  } cases[] = {
      {480, 720, {0, 0, 480, 720, 1.5}},   {720, 1080, {0, 0, 720, 1080, 2.25}},
      {800, 1080, {40, 0, 720, 1080, 2.25}}, {480, 760, {0, 20, 480, 720, 1.5}},
      {320, 480, {0, 0, 320, 480, 1}},     {481, 720, {0, 0, 480, 720, 1.5}},
  };
  for (const auto& c : cases) {
    StageView v = quelmoria::fitStage(c.winW, c.winH, 320, 480);
    EXPECT_EQ(v.x, c.want.x) << c.winW << "x" << c.winH;
    EXPECT_EQ(v.y, c.want.y) << c.winW << "x" << c.winH;
    EXPECT_EQ(v.w, c.want.w) << c.winW << "x" << c.winH;
    EXPECT_EQ(v.h, c.want.h) << c.winW << "x" << c.winH;
    EXPECT_DOUBLE_EQ(v.scale, c.want.scale) << c.winW << "x" << c.winH;
  }
}

using pixels::Image;

// A window of the given size with the stage drawn as the window draws it:
// twice, as a still drawing is drawn from a cached image from its second
// frame on, and a shot taken next meets it in that state.
struct Window {
  int w, h;
  StageView v;
  Image img;
  Window(Game& g, int winW, int winH) : w(winW), h(winH), v(quelmoria::fitStage(winW, winH, 320, 480)), img(w, h) {
    for (int k = 0; k < 2; ++k) {
      cairo_t* cr = cairo_create(img.s);
      quelmoria::drawWindow(cr, *g.p, v, true);
      cairo_destroy(cr);
    }
  }
  // The stage point under the window pixel (px, py).
  void stagePoint(int px, int py, double& sx, double& sy) const { quelmoria::pixelToStage(v, px, py, sx, sy); }
};

// A window pixel is white when more than half of it lies in the counter box
// (a white rectangle, stage 239.4..316.4 x 121.6..186.6, on darker ground):
// fully inside it is pure white, fully outside it is not white at all.
void expectBoxEdgesWhereTheMappingPutsThem(const Window& win) {
  const double x0 = 239.4, x1 = 316.4, y0 = 121.6, y1 = 186.6;
  double half = 0.5 / win.v.scale;
  auto check = [&](int px, int py) {
    double sx, sy;
    win.stagePoint(px, py, sx, sy);
    bool fully = sx - half >= x0 && sx + half <= x1 && sy - half >= y0 && sy + half <= y1;
    bool outside = sx + half <= x0 || sx - half >= x1 || sy + half <= y0 || sy - half >= y1;
    bool mostly = sx > x0 && sx < x1 && sy > y0 && sy < y1;
    Rgb c = win.img.at(px, py);
    std::string where = std::to_string(px) + "," + std::to_string(py);
    if (fully) EXPECT_EQ(c, (Rgb{255, 255, 255})) << where;
    else if (outside) EXPECT_LT(c.luma(), 200) << where;
    else EXPECT_EQ(c.luma() > 170, mostly) << where << " luma " << c.luma();
  };
  double s = win.v.scale;
  int row = int(win.v.y + 150 * s), col = int(win.v.x + 280 * s);
  for (int px = int(win.v.x + 230 * s); px < int(win.v.x + 250 * s); ++px) check(px, row);
  for (int px = int(win.v.x + 305 * s); px < std::min(win.w, int(win.v.x + 320 * s)); ++px) check(px, row);
  for (int py = int(win.v.y + 112 * s); py < int(win.v.y + 130 * s); ++py) check(col, py);
  for (int py = int(win.v.y + 180 * s); py < int(win.v.y + 195 * s); ++py) check(col, py);
}

TEST(WindowView, FractionalScalesDrawTapAndShootExactly) {
  // 1.5 with bars above and below the stage, 2.25 with bars beside it.
  for (auto [winW, winH] : {std::pair{480, 2000}, std::pair{800, 1080}}) {
    SCOPED_TRACE(std::to_string(winW) + "x" + std::to_string(winH));
    Game g;
    g.toGame();
    g.wait(1000);
    Window win(g, winW, winH);
    expectBoxEdgesWhereTheMappingPutsThem(win);

    // The window shows what a shot at the same scale shows, bars around it.
    Image shot(win.v.w, win.v.h);
    cairo_t* cr = cairo_create(shot.s);
    player::renderStage(cr, *g.p, win.v.scale);
    cairo_destroy(cr);
    int differ = 0;
    for (int y = 0; y < win.v.h; ++y)
      for (int x = 0; x < win.v.w; ++x) {
        Rgb a = shot.at(x, y), b = win.img.at(win.v.x + x, win.v.y + y);
        differ += std::abs(a.r - b.r) > 2 || std::abs(a.g - b.g) > 2 || std::abs(a.b - b.b) > 2;
      }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(win.img.at(winW - 1, winH - 1), (Rgb{quelmoria::kBarGrey, quelmoria::kBarGrey, quelmoria::kBarGrey}));

    // A click on a window pixel of a cell turns that cell's piece.
    for (auto [r, c] : {std::pair{0, 0}, std::pair{3, 2}, std::pair{7, 3}}) {
      auto piece = g.piece(4 * r + c);
      double before = piece->rotation();
      double sx, sy;
      win.stagePoint(int(win.v.x + (cellX(c) + 17) * win.v.scale), int(win.v.y + (cellY(r) - 19) * win.v.scale), sx,
                     sy);
      g.tap(sx, sy);
      EXPECT_DOUBLE_EQ(std::remainder(piece->rotation() - before + 90, 360), 0) << r << "," << c;
    }

    // A click in the bars reaches nothing: below the stage, on the
    // next-level button parked there (stage y 725.5 to 805.5), or beside
    // the stage, level with the valve and with a piece.
    double a = g.mt().a.toNumber();
    double sx, sy;
    if (win.v.y > 0) {
      int py = int(win.v.y + 760 * win.v.scale);
      ASSERT_GE(py, win.v.y + win.v.h);
      win.stagePoint(int(win.v.x + 135 * win.v.scale), py, sx, sy);
      g.tap(sx, sy);
    }
    if (win.v.x > 0) {
      win.stagePoint(win.v.x + win.v.w + 1, int(win.v.y + 70 * win.v.scale), sx, sy);
      g.tap(sx, sy);
      win.stagePoint(win.v.x - 2, int(win.v.y + cellY(0) * win.v.scale), sx, sy);
      g.tap(sx, sy);
    }
    EXPECT_EQ(g.mt().a.toNumber(), a);
    EXPECT_EQ(g.p->runningIntervals(), 1u);
    EXPECT_EQ(g.waterClips(), 0u);
  }
}

// Drawing only what changed leaves the window as a whole drawing of it does,
// the bars and the stage's partly covered edge included.
TEST(WindowView, StageChangesDrawAsTheWholeWindowDoes) {
  // 500 x 700: the stage's right edge falls within a pixel.
  for (auto [winW, winH] : {std::pair{500, 700}, std::pair{800, 1080}}) {
    SCOPED_TRACE(std::to_string(winW) + "x" + std::to_string(winH));
    Game g;
    const StageView v = quelmoria::fitStage(winW, winH, 320, 480);
    Image kept(winW, winH);
    player::StageDamage damage;
    damage.collect(*g.p, v.scale);
    cairo_t* cr = cairo_create(kept.s);
    quelmoria::drawWindow(cr, *g.p, v, true);
    cairo_destroy(cr);
    int frames = 0, failed = 0;
    auto ticks = [&](int n) {
      for (int k = 0; k < n && !failed; ++k, ++frames) {
        g.ticks(1);
        cr = cairo_create(kept.s);
        for (const auto& r : quelmoria::drawStageChanges(cr, *g.p, v, damage))
          EXPECT_TRUE(r.x >= v.x && r.y >= v.y && r.x + r.w <= v.x + v.w && r.y + r.h <= v.y + v.h);
        cairo_destroy(cr);
        Image whole(winW, winH);
        cr = cairo_create(whole.s);
        quelmoria::drawWindow(cr, *g.p, v, true);
        cairo_destroy(cr);
        cairo_surface_flush(kept.s);
        cairo_surface_flush(whole.s);
        int differ = 0;
        for (int y = 0; y < winH; ++y)
          for (int x = 0; x < winW; ++x) differ += pixels::pixelAt(kept.s, x, y) != pixels::pixelAt(whole.s, x, y);
        EXPECT_EQ(differ, 0) << "frame tick " << frames;
        failed += differ != 0;
      }
    };
    ticks(120);  // the intro's title coming in
    g.toTitle();
    ticks(2);
    g.tap(kJugar);
    ticks(6);
    g.tap(cell(0, 0));
    ticks(4);
  }
}

}  // namespace

namespace {

// The window made wide under a pointer that does not move: the button it lit
// now lies beside it and goes out; over the bar nothing lights; a pointer
// that left the window lights nothing.
TEST(WindowView, AStillPointerHoversWhatTheNewViewPutsUnderIt) {
  Game g;
  g.toTitle();
  auto jugar = std::dynamic_pointer_cast<player::SimpleButton>(g.p->targetAt(kJugar.x, kJugar.y));
  ASSERT_TRUE(jugar);
  auto lit = [&](const StageView& v, bool over, int px, int py) {
    double sx, sy;
    quelmoria::restingPointer(v, over, px, py, sx, sy);
    g.p->pointerMove(sx, sy);
    return jugar->shownState() == player::SimpleButton::Over;
  };
  const StageView tall = quelmoria::fitStage(480, 720, 320, 480), wide = quelmoria::fitStage(1440, 720, 320, 480);
  const int px = int(kJugar.x * 1.5), py = int(kJugar.y * 1.5);
  EXPECT_TRUE(lit(tall, true, px, py));
  EXPECT_FALSE(lit(wide, true, px, py));  // the left bar
  EXPECT_TRUE(lit(wide, true, px + 480, py));
  EXPECT_FALSE(lit(wide, false, px + 480, py));
  EXPECT_TRUE(lit(tall, true, px, py));
  EXPECT_FALSE(lit(quelmoria::fitStage(960, 1440, 320, 480), true, px, py));  // doubled: the pixel is above the button
}

}  // namespace
