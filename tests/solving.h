#pragma once
// The taps a person makes to solve the board shown: each path piece turned
// into an accepted reading, read from the headless driver's `state`.

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "levels/levels.h"
#include "tests/stage_points.h"

namespace testgame {

// Driver lines that tap every path piece of `level` until it reads right.
inline std::string solvingTaps(const nlohmann::json& state, int level) {
  auto sol = levels::soluciones()[static_cast<size_t>(level)];
  std::ostringstream script;
  for (int n = 0; n < 32; ++n) {
    int code = sol[static_cast<size_t>(n / 4)][static_cast<size_t>(n % 4)];
    if (code == levels::kFueraCamino) continue;
    const auto& piece = state["stage"][static_cast<size_t>(n + 1)];
    double rot = piece["rotation"].get<double>();
    for (int k = 0; k < 4; ++k) {
      bool ok = false;
      for (double a : acceptedRotations(code)) ok |= rot == a;
      if (ok) break;
      script << tapLine({piece["x"].get<double>(), piece["y"].get<double>()});
      rot -= 90;  // a tap turns a quarter anticlockwise
      if (rot < -180) rot += 360;
    }
  }
  return script.str();
}

}  // namespace testgame
