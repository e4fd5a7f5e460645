// The game's own figures: drawing the game screen, an idle frame tick and one
// under a resting pointer, a title screen tick drawn whole or only where it
// changed, and a whole game of ten won levels through the headless driver.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "levels/levels.h"
#include "player/render.h"
#include "quelmoria_fla/MainTimeline.h"
#include "tests/driver_session.h"
#include "tests/solving.h"
#include "tests/stage_points.h"

namespace {

using namespace testgame;

struct Run : DriverSession {
  using DriverSession::DriverSession;
  void run(const std::string& script) {
    if (runScript(script) != 0) throw std::runtime_error("script failed: " + err.str());
  }
};

// The taps that solve the board shown, then the valve.
std::string solvingTaps(Run& r, int level) {
  return testgame::solvingTaps(nlohmann::json::parse(r.d->state()), level) + tapLine(kValve);
}

// A whole won game as a driver script, recorded once for a fixed seed.
const std::string& wholeGameScript() {
  static const std::string script = [] {
    Run r;
    std::string all = "wait 13000\n" + tapLine(kJugar);
    r.run(all);
    for (int level = 0; level < 10; ++level) {
      std::string part = "wait 1500\n" + solvingTaps(r, level) + tapLine(kNextLevel);
      r.run(part);
      all += part;
    }
    return all + tapLine(kNextLevel) + "quit\n";
  }();
  return script;
}

void BM_WholeGameHeadless(benchmark::State& state) {
  const std::string& script = wholeGameScript();
  for (auto _ : state) {
    Run r;
    r.run(script);
    if (r.p->root()->currentFrame() != quelmoria_fla::MainTimeline::kFrameGame) state.SkipWithError("the game did not come round to a new game");
  }
}
BENCHMARK(BM_WholeGameHeadless)->Unit(benchmark::kMillisecond);

void BM_IdleFrameTick(benchmark::State& state) {
  Run r;
  r.run("wait 13000\n" + tapLine(kJugar) + "wait 2000\n");
  for (auto _ : state) r.p->advanceTo(r.p->nextFrameTime());
}
BENCHMARK(BM_IdleFrameTick)->Unit(benchmark::kMicrosecond);

// One frame tick of the title screen, which moves on every tick, with the
// pointer resting on its button: what lies under the pointer is looked for
// again only when what a point may hit changed.
void BM_RestingPointerTick(benchmark::State& state) {
  Run r;
  r.run("wait 13000\n");
  if (r.p->root()->currentFrame() != quelmoria_fla::MainTimeline::kFrameTitle) state.SkipWithError("not on the title");
  r.p->pointerMove(kJugar.x, kJugar.y);
  for (auto _ : state) r.p->advanceTo(r.p->nextFrameTime());
}
BENCHMARK(BM_RestingPointerTick)->Unit(benchmark::kMicrosecond);

// The game screen with 32 pieces and a water clip resting on its last frame.
void BM_GameScreenFrame(benchmark::State& state) {
  double scale = static_cast<double>(state.range(0));
  Run r;
  r.run("wait 13000\n" + tapLine(kJugar) + "wait 1000\n");
  r.run(solvingTaps(r, 0));                           // passes level 0
  r.run(tapLine(kNextLevel) + tapLine(cell(0, 3)) + tapLine(kValve) + "wait 600\n");  // level 1, a wrong piece, water
  if (r.p->stage().numChildren() != 34) state.SkipWithError("no water clip on the stage");
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(320 * scale),
                                             static_cast<int>(480 * scale));
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    player::renderStage(cr, *r.p, scale);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_GameScreenFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// One frame tick of the title screen drawn at 480 x 720 as the window draws
// it: the whole stage (0) or only what changed (1).
void BM_TitleTickDrawn(benchmark::State& state) {
  const bool changesOnly = state.range(0) == 1;
  constexpr double kScale = 1.5;
  Run r;
  r.run("wait 13000\n");
  if (r.p->root()->currentFrame() != quelmoria_fla::MainTimeline::kFrameTitle) state.SkipWithError("not on the title");
  auto* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 480, 720);
  cairo_t* cr = cairo_create(surface);
  player::StageDamage damage;
  player::renderStageRects(cr, *r.p, kScale, damage.collect(*r.p, kScale));
  for (auto _ : state) {
    r.p->advanceTo(r.p->nextFrameTime());
    if (changesOnly) player::renderStageRects(cr, *r.p, kScale, damage.collect(*r.p, kScale));
    else player::renderStage(cr, *r.p, kScale);
    cairo_surface_flush(surface);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_TitleTickDrawn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
