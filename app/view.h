#pragma once
// Where the stage stands in the window, how large the window opens and how
// its pixels are drawn: kept apart from SDL so that tests hold it to the pixel.

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "player/render.h"

namespace quelmoria {

// The stage's box in window pixels and the window pixels per stage pixel.
struct StageView {
  int x = 0, y = 0, w = 1, h = 1;
  double scale = 1;
};

// The largest box of the stage's proportions inside the window, centred.
StageView fitStage(int winW, int winH, int stageW, int stageH);

// A window point to a stage point. Window points are continuous: the pixel
// at whole coordinates (px, py) has its centre at (px + 0.5, py + 0.5).
void toStage(const StageView& v, double wx, double wy, double& sx, double& sy);
// The stage point under the window pixel (px, py), as the mouse reports it.
void pixelToStage(const StageView& v, int px, int py, double& sx, double& sy);
// Where a pointer that has not moved stands on the stage after the view
// changed under it: under pixel (px, py) while it is over the window, else
// a point outside the stage, where nothing is hovered.
void restingPointer(const StageView& v, bool overWindow, int px, int py, double& sx, double& sy);

// The bars around the stage.
constexpr uint8_t kBarGrey = 0x20;

// Draws the stage into its box of a window-sized context; `bars` also paints
// the rest of the window.
void drawWindow(cairo_t* cr, player::Player& p, const StageView& v, bool bars);

// Draws into a window-sized context only what changed on the stage since the
// tracker last looked (the bars' grey beneath, as drawWindow has it under
// the stage's edge), and gives the window rectangles drawn, those to show;
// none when nothing changed. A whole drawing lets the tracker look first.
std::vector<player::PixelRect> drawStageChanges(cairo_t* cr, player::Player& p, const StageView& v,
                                                player::StageDamage& damage);

struct WindowSize {
  int w = 0, h = 0;
  double scale = 1;
  bool reduced = false;  // a forced scale was too large for the screen
};

// Room that the window's frame and title bar take beside the client area.
constexpr int kFrameRoomW = 16, kFrameRoomH = 48;
// The scales the window opens at, `--scale` included.
constexpr double kMinWindowScale = 0.25, kMaxWindowScale = 16;
constexpr int kMaxWindowSide = 16384;

// The window's first size: at the largest scale, in eighths, at which the
// window with its frame fits the display's usable area; at `forced` instead
// when it is above 0 and fits, or when the usable area is unknown (0 by 0),
// where the automatic choice is 1. Neither side passes kMaxWindowSide.
WindowSize firstWindowSize(int stageW, int stageH, int usableW, int usableH, double forced);

}  // namespace quelmoria
