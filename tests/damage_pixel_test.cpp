// Drawing only what changed leaves every pixel as a whole drawing makes it.
// A scripted game is played twice in step: one twin draws only the
// rectangles its damage tracker gives into one image kept throughout, as the
// window does, the other draws the whole stage into a fresh image, and each
// frame tick's two images must be equal to the last bit.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "player/render.h"
#include "quelmoria_fla/symbols.h"
#include "tests/game_fixture.h"
#include "tests/pixels.h"

using namespace testgame;
using quelmoria_fla::MainTimeline;

namespace {

// The image is fixed to ARGB32 so both twins produce identical pixel layouts.
struct Image : pixels::Image {
  Image(int w, int h) : pixels::Image(w, h, CAIRO_FORMAT_ARGB32) {}
};

class Twins {
 public:
  // The stage of 320 x 480 is scaled and rounded up: 1.5 gives 480 x 720.
  explicit Twins(double scale)
      : scale_(scale), w_(int(std::ceil(320 * scale))), h_(int(std::ceil(480 * scale))), kept_(w_, h_) {
    // Whatever the image held before the first drawing must not show.
    cairo_t* cr = cairo_create(kept_.s);
    // A magenta fill makes any pixel left undrawn by the first damage rectangles differ from the
    // whole drawing.
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The first comparison draws the start state, so the tracker's first rectangles must cover the
    // whole image.
    compare("start");
  }

  // The same step goes to both games in the same order. Once a failure is recorded, nothing more
  // runs.
  void both(const std::function<void(Game&)>& fn) {
    if (failed_) return;
    fn(whole_);
    fn(part_);
  }
  // The images are compared after every single tick, not once per batch.
  void ticks(int n, const std::string& what) {
    for (int k = 0; k < n && !failed_; ++k) {
      both([](Game& g) { g.ticks(1); });
      ASSERT_EQ(whole_.frame(), part_.frame());
      compare(what);
    }
  }
  void tap(Point pt) {
    both([&](Game& g) { g.tap(pt); });
  }
  // Ticks run until the main timeline reaches `frame`, stopping after at most `most` ticks; ending
  // elsewhere fails the test.
  void ticksUntil(int frame, int most, const std::string& what) {
    for (int k = 0; k < most && whole_.frame() != frame && !failed_; ++k) ticks(1, what);
    if (whole_.frame() != frame) {
      ADD_FAILURE() << what << ": main frame " << whole_.frame() << ", not " << frame;
      failed_ = true;
    }
  }
  Game& part() { return part_; }
  int frames() const { return frames_; }
  // The share of the stage's pixels drawn again, over all frame ticks.
  double drawnShare() const { return double(drawn_) / (double(w_) * h_ * frames_); }

 private:
  void compare(const std::string& what) {
    ++frames_;
    // Rectangles are collected from the partial twin at the current scale and drawn into the kept
    // image, on top of what earlier ticks left there.
    std::vector<player::PixelRect> rects = damage_.collect(*part_.p, scale_);
    cairo_t* cr = cairo_create(kept_.s);
    player::renderStageRects(cr, *part_.p, scale_, rects);
    cairo_destroy(cr);
    for (const auto& r : rects) {
      // A rectangle must be non-empty and lie inside the image. Otherwise the area count and the
      // kept image would be wrong.
      ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= w_ && r.y + r.h <= h_);
      drawn_ += long(r.w) * r.h;
    }
    Image fresh(w_, h_);
    cr = cairo_create(fresh.s);
    player::renderStage(cr, *whole_.p, scale_);
    cairo_destroy(cr);
    // Flushing is needed before reading cairo's pixel data directly.
    cairo_surface_flush(kept_.s);
    cairo_surface_flush(fresh.s);
    const unsigned char* a = cairo_image_surface_get_data(kept_.s);
    const unsigned char* b = cairo_image_surface_get_data(fresh.s);
    // Both images share size and format, so the fresh image's stride applies to both.
    int stride = cairo_image_surface_get_stride(fresh.s);
    int count = 0, x0 = w_, y0 = h_, x1 = -1, y1 = -1;
    uint32_t got = 0, want = 0;
    for (int y = 0; y < h_; ++y) {
      const auto* ra = reinterpret_cast<const uint32_t*>(a + size_t(y) * stride);
      const auto* rb = reinterpret_cast<const uint32_t*>(b + size_t(y) * stride);
      // Only w_ * 4 bytes per row are compared, so stride padding is ignored. Rows that match skip
      // the pixel loop.
      if (std::memcmp(ra, rb, size_t(w_) * 4) == 0) continue;
      for (int x = 0; x < w_; ++x)
        if (ra[x] != rb[x]) {
          // The first differing pixel's values are kept for the message, and the box grows over
          // all differences.
          if (!count++) got = ra[x], want = rb[x];
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (!count) return;
    // Files are named by tick count so that each failing tick leaves its own pair of PNGs.
    std::string stem = (std::filesystem::temp_directory_path() / ("damage_" + std::to_string(frames_) + "_")).string();
    cairo_surface_write_to_png(kept_.s, (stem + "kept.png").c_str());
    cairo_surface_write_to_png(fresh.s, (stem + "whole.png").c_str());
    std::ostringstream drawn;
    for (const auto& r : rects) drawn << " " << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
    ADD_FAILURE() << what << ", frame tick " << frames_ << " (main frame " << whole_.frame() << ") at scale "
                  << scale_ << ": " << count << " pixels differ within " << x1 - x0 + 1 << "x" << y1 - y0 + 1
                  << "+" << x0 << "+" << y0 << ", the first " << std::hex << got << " drawn in part, " << want
                  << " drawn whole; drawn in part:" << drawn.str() << "; both in " << stem << "*.png";
    // Later steps stop so that a single failure is reported once.
    failed_ = true;
  }

  double scale_;
  int w_, h_;
  Game whole_, part_;
  Image kept_;
  player::StageDamage damage_;
  int frames_ = 0;
  long drawn_ = 0;
  bool failed_ = false;
};

class DamagePixels : public ::testing::TestWithParam<double> {};

TEST_P(DamagePixels, AScriptedGameDrawsAsWholeFramesDo) {
  Twins t(GetParam());
  // At most 400 ticks are allowed to reach the title frame.
  t.ticksUntil(MainTimeline::kFrameTitle, 400, "intro");
  t.ticks(24, "title");
  // Moving the pointer over JUGAR lights it, so hover changes are drawn too.
  t.both([](Game& g) { g.p->pointerMove(kJugar.x, kJugar.y); });
  t.ticks(3, "JUGAR lit");
  t.tap(kJugar);
  t.ticks(24, "game screen");
  for (Point pt : {cell(0, 2), cell(0, 3), cell(3, 1), cell(3, 1), cell(6, 0)}) {
    t.tap(pt);
    t.ticks(2, "turns");
  }
  t.tap(kValve);  // the board is not solved: the water runs out
  t.ticks(30 + 72, "failed check");
  t.tap(kRetry);
  t.ticks(12, "retry");
  t.both([](Game& g) { g.solve(); });
  t.ticks(2, "solved");
  t.tap(kValve);
  t.ticks(36, "passed check");
  t.tap(kNextLevel);
  t.ticks(12, "next level");
  t.both([](Game& g) {
    // The level is set before iniciador runs, so both twins start level 9 identically.
    g.mt().nivel = 9;
    g.mt().iniciador(player::Value(9));
    g.solve();
  });
  t.ticks(2, "last level");
  t.tap(kValve);
  t.ticks(36, "last level passed");
  t.tap(kNextLevel);
  t.ticks(24, "closing screen, won");
  t.tap(kNuevoJuego);
  t.ticks(12, "a new game");
  // The counter is set close to the end of the time limit, and the loop waits at most 72 ticks for
  // the closing screen.
  t.both([](Game& g) { g.mt().contador = 58; });
  t.ticksUntil(MainTimeline::kFrameClosing, 24 * 3, "time running out");
  t.ticks(24, "closing screen, lost");
  // Most frames redraw a small part of the stage.
  EXPECT_LT(t.drawnShare(), 0.2) << t.frames() << " frame ticks";
}

// gtest names cannot hold '.', so 1.5 becomes "1_5".
INSTANTIATE_TEST_SUITE_P(Scales, DamagePixels, ::testing::Values(1.0, 1.5),
                         [](const auto& info) { return info.param == 1.0 ? "1" : "1_5"; });

}  // namespace
