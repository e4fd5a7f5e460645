#pragma once
// The window's clock for the player. The movie's time follows the wall clock
// while the player keeps up; under overload it falls back instead of owing
// the time: at most kMaxLagFrames frames are ever due at once, and a turn of
// the loop stops running ticks once it has spent a frame's time on them, so
// input and closing are answered every turn and the movie just plays slower.
// The headless driver keeps its exact virtual clock and does not use this.

#include <cstdint>
#include <functional>

namespace player {
class Player;
}

namespace quelmoria {

class Pacer {
 public:
  static constexpr double kMaxLagFrames = 4;

  // `wallMs` reads the wall clock, in ms since the player started.
  Pacer(player::Player& p, std::function<double()> wallMs);

  // Starts a turn of the loop: a backlog beyond kMaxLagFrames is dropped.
  void beginTurn();
  // Runs the frame and interval ticks due by now, in time order, until this
  // turn has spent its budget; the turn's first call runs at least one.
  void runDue();
  // Whole ms until the next tick is due, from 0 to maxMs.
  int msUntilDue(int maxMs) const;
  // Movie time given up so far under overload.
  double droppedMs() const { return dropped_; }

 private:
  double target() const { return wall_() - dropped_; }

  player::Player& p_;
  std::function<double()> wall_;
  double dropped_ = 0;
  double turnStart_ = 0;
  bool ranThisTurn_ = false;
};

}  // namespace quelmoria
