#pragma once
// The real movie with the game's classes, driven in process on virtual time.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "player/player.h"
#include "quelmoria_fla/MainTimeline.h"
#include "quelmoria_fla/game.h"
#include "tests/stage_points.h"

namespace testgame {

struct Game {
  std::shared_ptr<player::Movie> movie;
  std::unique_ptr<player::Player> p;

  explicit Game(uint64_t seed = 1, bool start = true, player::PlayerOptions o = {}) {
    movie = player::loadMovieDefinitions(QUELMORIA_ASSETS_DIR);
    o.seed = seed;
    p = std::make_unique<player::Player>(movie, quelmoria::gameClasses(), o);
    if (start) p->start();
  }
  quelmoria_fla::MainTimeline& mt() { return *std::dynamic_pointer_cast<quelmoria_fla::MainTimeline>(p->root()); }
  int frame() { return p->root()->currentFrame(); }
  void wait(double ms) { p->advanceTo(p->now() + ms); }
  void ticks(int n) { p->advanceTo(p->frameInterval() * double(p->frameTicks() + n)); }
  void tap(double x, double y) { p->tap(x, y); }
  void tap(Point pt) { p->tap(pt.x, pt.y); }
  void toTitle() {
    for (int k = 0; k < 400 && frame() != quelmoria_fla::MainTimeline::kFrameTitle; ++k) ticks(1);
    ASSERT_EQ(frame(), quelmoria_fla::MainTimeline::kFrameTitle);
  }
  void toGame() {
    toTitle();
    tap(kJugar);
    ASSERT_EQ(frame(), quelmoria_fla::MainTimeline::kFrameGame);
  }
  // A game standing on level k, as the next-level button would leave it.
  void toLevel(int k) {
    toGame();
    mt().nivel = k;
    mt().iniciador(player::Value(k));
  }
  std::shared_ptr<player::MovieClip> piece(int n) {
    return p->objectClass().getProperty("tramo" + std::to_string(n)).as<player::MovieClip>();
  }
  int level() { return static_cast<int>(mt().nivel.toNumber()); }
  // Turns every path piece of the current level to an accepted rotation.
  void solve();
  // Turns one path piece to a rotation that its code does not accept.
  void spoil(int r, int c);
  size_t waterClips();
};

}  // namespace testgame
