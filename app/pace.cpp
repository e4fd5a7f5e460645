#include "app/pace.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/watchdog.h"
#include "player/player.h"

namespace quelmoria {

namespace {
// A slow movie's frame is long; a turn still answers input this often.
constexpr double kMaxTurnBudgetMs = 50;
}  // namespace

Pacer::Pacer(player::Player& p, std::function<double()> wallMs) : p_(p), wall_(std::move(wallMs)) {}

void Pacer::beginTurn() {
  turnStart_ = wall_();
  ranThisTurn_ = false;
  double maxLag = kMaxLagFrames * p_.frameInterval();
  double lag = turnStart_ - dropped_ - p_.now();
  if (lag > maxLag) dropped_ += lag - maxLag;
}

void Pacer::runDue() {
  double budget = std::min(p_.frameInterval(), kMaxTurnBudgetMs);
  double t = target();
  // One instant at a time, so that the budget is looked at between ticks;
  // the order is the one a single advanceTo(t) would take.
  for (double next; (next = p_.nextEventTime()) <= t;) {
    if (ranThisTurn_ && wall_() - turnStart_ >= budget) return;
    watch::Step step;
    watch::stallIfAsked();
    p_.advanceTo(next);
    ranThisTurn_ = true;
  }
  p_.advanceTo(t);
}

int Pacer::msUntilDue(int maxMs) const {
  double d = std::ceil(p_.nextEventTime() - target());
  if (!(d > 0)) return 0;  // NaN included
  return d >= maxMs ? maxMs : static_cast<int>(d);
}

}  // namespace quelmoria
