/*
 * Maps between window and stage pixels and draws the stage with cairo. fitStage yields the
 * StageView that the pointer conversions and both drawing paths take. drawWindow paints the whole
 * box, while drawStageChanges paints only the tracker's changed rectangles. firstWindowSize picks
 * the opening size before any view exists.
 */
#include "app/view.h"

#include <algorithm>
#include <cmath>

#include "player/render.h"

namespace quelmoria {

StageView fitStage(int winW, int winH, int stageW, int stageH) {
  StageView v;
  if (winW <= 0 || winH <= 0 || stageW <= 0 || stageH <= 0) return v;
  // The smaller ratio makes both sides fit; e.g. a 640 x 480 window and a 320 x 480 stage give
  // min(2, 1) = 1, so a 320 x 480 box at x 160, y 0.
  v.scale = std::min(double(winW) / stageW, double(winH) / stageH);
  // The clamp keeps rounding from passing the window's side and a tiny scale from giving an empty
  // box.
  v.w = std::clamp(int(std::lround(stageW * v.scale)), 1, winW);
  v.h = std::clamp(int(std::lround(stageH * v.scale)), 1, winH);
  v.x = (winW - v.w) / 2;
  v.y = (winH - v.h) / 2;
  return v;
}

void toStage(const StageView& v, double wx, double wy, double& sx, double& sy) {
  sx = (wx - v.x) / v.scale;
  sy = (wy - v.y) / v.scale;
}

void pixelToStage(const StageView& v, int px, int py, double& sx, double& sy) {
  toStage(v, px + 0.5, py + 0.5, sx, sy);
}

void restingPointer(const StageView& v, bool overWindow, int px, int py, double& sx, double& sy) {
  if (overWindow) return pixelToStage(v, px, py, sx, sy);
  sx = sy = -1;
}

void drawWindow(cairo_t* cr, player::Player& p, const StageView& v, bool bars) {
  cairo_save(cr);
  if (bars) {
    cairo_set_source_rgb(cr, kBarGrey / 255.0, kBarGrey / 255.0, kBarGrey / 255.0);
    cairo_paint(cr);
  }
  cairo_translate(cr, v.x, v.y);
  cairo_rectangle(cr, 0, 0, v.w, v.h);
  cairo_clip(cr);
  player::renderStage(cr, p, v.scale);
  cairo_restore(cr);
}

std::vector<player::PixelRect> drawStageChanges(cairo_t* cr, player::Player& p, const StageView& v,
                                                player::StageDamage& damage) {
  std::vector<player::PixelRect> shown;
  for (const player::PixelRect& r : damage.collect(p, v.scale)) {
    // Damage rectangles are in stage-box pixels: each is cut to the box, moved into window pixels,
    // and dropped when nothing is left.
    int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    int x1 = std::min(r.x + r.w, v.w), y1 = std::min(r.y + r.h, v.h);
    if (x0 < x1 && y0 < y1) shown.push_back({v.x + x0, v.y + y0, x1 - x0, y1 - y0});
  }
  // Nothing changed, so nothing is painted and the caller shows nothing.
  if (shown.empty()) return shown;
  cairo_save(cr);
  cairo_new_path(cr);
  for (const player::PixelRect& r : shown) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, kBarGrey / 255.0, kBarGrey / 255.0, kBarGrey / 255.0);
  cairo_paint(cr);
  cairo_translate(cr, v.x, v.y);
  player::renderStage(cr, p, v.scale);
  cairo_restore(cr);
  return shown;
}

WindowSize firstWindowSize(int stageW, int stageH, int usableW, int usableH, double forced) {
  WindowSize s;
  bool known = usableW > 0 && usableH > 0;
  double fits = 1;
  if (known) {
    // The frame's room comes off first; e.g. a 1920 x 1080 area and a 320 x 480 stage give
    // min(5.95, 2.15) = 2.15, floored to 17/8 = 2.125, a 680 x 1020 window.
    double fit = std::min(double(usableW - kFrameRoomW) / stageW, double(usableH - kFrameRoomH) / stageH);
    // Eighths keep both sides whole for the stage's 2:3 and most others.
    fits = std::clamp(std::floor(fit * 8) / 8, kMinWindowScale, kMaxWindowScale);
  }
  s.scale = forced > 0 ? forced : fits;
  // Only a known area can prove a forced scale too large; with 0 by 0 the forced scale stands
  // unchecked.
  if (forced > fits && known) {
    s.scale = fits;
    s.reduced = true;
  }
  // Sides in doubles, then held to what a window can be.
  s.w = int(std::clamp(std::round(stageW * s.scale), 1.0, double(kMaxWindowSide)));
  s.h = int(std::clamp(std::round(stageH * s.scale), 1.0, double(kMaxWindowSide)));
  return s;
}

}  // namespace quelmoria
