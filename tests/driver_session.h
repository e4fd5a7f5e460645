#pragma once
// The real movie with the game's classes, played through the headless driver:
// shared by the end-to-end tests and the benchmarks.

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "app/driver.h"
#include "player/player.h"
#include "quelmoria_fla/game.h"

namespace testgame {

struct DriverSession {
  std::unique_ptr<player::Player> p;
  std::ostringstream out, err;
  std::unique_ptr<quelmoria::Driver> d;

  explicit DriverSession(uint64_t seed = 7) {
    player::PlayerOptions o;
    o.seed = seed;
    p = std::make_unique<player::Player>(player::loadMovieDefinitions(QUELMORIA_ASSETS_DIR), quelmoria::gameClasses(),
                                         o);
    p->start();
    d = std::make_unique<quelmoria::Driver>(*p, out, err);
  }
  // The driver's exit status; its complaints are in `err`.
  int runScript(const std::string& script) {
    std::istringstream in(script);
    return d->run(in);
  }
};

}  // namespace testgame
