// A turn of the window's loop: what it draws and shows, and how far its
// clock runs the movie when the movie keeps up, after a stall, and when each
// tick costs more than a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/pace.h"
#include "app/present.h"
#include "tests/game_fixture.h"

using quelmoria::PresentInput;
using quelmoria::PresentPlan;
using Draw = PresentPlan::Draw;
using Show = PresentPlan::Show;

namespace {

TEST(PresentPlan, EachTurnDrawsAndShowsWhatItMust) {
  struct Case {
    const char* name;
    PresentInput in;
    PresentPlan want;
  } cases[] = {
      {"expose with a stage change", {.exposed = true, .changed = true, .ticked = true}, {Draw::Stage, Show::Window}},
      {"expose alone", {.exposed = true}, {Draw::Nothing, Show::Window}},
      {"expose, change between ticks", {.exposed = true, .changed = true}, {Draw::Nothing, Show::Window}},
      {"resize", {.resized = true}, {Draw::Window, Show::Window}},
      {"resize with a stage change", {.resized = true, .changed = true, .ticked = true}, {Draw::Window, Show::Window}},
      {"stage change alone", {.changed = true, .ticked = true}, {Draw::Stage, Show::Drawn}},
      {"change between ticks", {.changed = true}, {Draw::Nothing, Show::Nothing}},
      {"tick with no change", {.ticked = true}, {Draw::Nothing, Show::Nothing}},
      {"nothing", {}, {Draw::Nothing, Show::Nothing}},
  };
  for (const auto& c : cases) EXPECT_EQ(quelmoria::planPresent(c.in), c.want) << c.name;

  // Whatever else comes with them: an expose shows the whole window, new
  // pixels get the whole window drawn, and nothing is drawn unseen.
  for (int bits = 0; bits < 16; ++bits) {
    PresentInput in{.exposed = (bits & 1) != 0, .resized = (bits & 2) != 0, .changed = (bits & 4) != 0,
                    .ticked = (bits & 8) != 0};
    PresentPlan plan = quelmoria::planPresent(in);
    EXPECT_TRUE(!in.exposed || plan.show == Show::Window) << bits;
    EXPECT_TRUE(!in.resized || plan.draw == Draw::Window) << bits;
    EXPECT_TRUE(plan.draw == Draw::Nothing || plan.show != Show::Nothing) << bits;
  }
}

// The game's player on a wall clock the test moves: `outside` is time that
// passes between turns, and every frame tick costs `tickCost` ms of it.
struct Paced {
  testgame::Game g;
  double outside = 0, tickCost = 0;
  quelmoria::Pacer pace{*g.p, [this] { return outside + tickCost * double(g.p->frameTicks()); }};
  void turn() {
    pace.beginTurn();
    pace.runDue();
  }
  double wall() const { return outside + tickCost * double(g.p->frameTicks()); }
};

TEST(Pacer, PlaysAsTheExactClockWhileTheMovieKeepsUp) {
  Paced w;
  testgame::Game exact;
  // Turns late by up to three frames, as a busy machine wakes them.
  for (double t : {5.0, 41.0, 42.0, 100.0, 180.0, 300.0, 301.0, 420.0, 500.0, 650.0, 700.0, 810.5}) {
    w.outside = t;
    w.turn();
    exact.p->advanceTo(t);
    EXPECT_EQ(w.g.p->frameTicks(), exact.p->frameTicks()) << t;
    EXPECT_DOUBLE_EQ(w.g.p->now(), t);
    EXPECT_EQ(w.g.frame(), exact.frame()) << t;
  }
  EXPECT_EQ(w.pace.droppedMs(), 0);
}

TEST(Pacer, AStallRunsAFewTicksAndDropsTheRest) {
  Paced w;
  for (w.outside = 0; w.outside <= 1010; w.outside += 40) w.turn();
  w.outside = 1010;
  w.turn();
  uint64_t before = w.g.p->frameTicks();
  w.outside += 10'000;  // the machine slept
  w.turn();
  EXPECT_EQ(w.g.p->frameTicks() - before, uint64_t(quelmoria::Pacer::kMaxLagFrames));
  EXPECT_NEAR(w.pace.droppedMs(), 10'000 - quelmoria::Pacer::kMaxLagFrames * w.g.p->frameInterval(), 1e-6);
  // From there the movie runs in step with the clock again, nothing owed.
  before = w.g.p->frameTicks();
  double dropped = w.pace.droppedMs();
  for (int k = 0; k < 25; ++k) {
    w.outside += 40;
    w.turn();
  }
  EXPECT_EQ(w.g.p->frameTicks() - before, 24u);
  EXPECT_EQ(w.pace.droppedMs(), dropped);
}

TEST(Pacer, AnOverloadedMovieRunsOneTickATurn) {
  Paced w;
  w.tickCost = 100;  // each tick takes more than two frames' time
  w.outside = 50;
  for (int k = 0; k < 30; ++k) {
    uint64_t before = w.g.p->frameTicks();
    w.turn();
    EXPECT_EQ(w.g.p->frameTicks() - before, 1u) << k;
    // Input later in the same turn runs no more ticks first.
    w.pace.runDue();
    EXPECT_EQ(w.g.p->frameTicks() - before, 1u) << k;
    // The movie never owes more than a few frames.
    EXPECT_LE(w.wall() - w.pace.droppedMs() - w.g.p->now(),
              quelmoria::Pacer::kMaxLagFrames * w.g.p->frameInterval() + w.tickCost + 1e-6)
        << k;
  }
  EXPECT_GT(w.pace.droppedMs(), 0);
}

TEST(Pacer, TheWaitIsWholeAndBounded) {
  Paced w;
  struct Case {
    double wall;
    int want;
  } cases[] = {
      {0, 42},  // the first frame at 41.67 ms
      {41, 1},
      {41.67, 0},
      {-1e300, 1000},  // far ahead of the clock: at most the bound
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {-std::numeric_limits<double>::infinity(), 1000},
  };
  for (const auto& c : cases) {
    w.outside = c.wall;
    EXPECT_EQ(w.pace.msUntilDue(1000), c.want) << c.wall;
  }
}

}  // namespace
