#pragma once
// Where a person taps on the real movie's stage, and the rotations a path
// piece may stand at: shared by the tests, the benchmarks and the driver
// scripts they write.

#include <string>
#include <vector>

#include "levels/levels.h"

namespace testgame {

struct Point {
  double x, y;
};

// The screens' buttons.
constexpr Point kJugar{132, 354};
constexpr Point kValve{270, 70};
constexpr Point kReiniciarNivel{188, 462};
constexpr Point kReiniciarJuego{82, 462};
constexpr Point kNextLevel{135, 462};
constexpr Point kNuevoJuego{135, 462};  // where the next-level button stood
constexpr Point kRetry{160, 240};

// The centre of the board's cell (r, c).
inline double cellX(int c) { return 60 + 50 * c; }
inline double cellY(int r) { return 70 + 50 * r; }
inline Point cell(int r, int c) { return {cellX(c), cellY(r)}; }

// A driver line that taps the point.
inline std::string tapLine(Point p) {
  auto text = [](double v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  return "tap " + text(p.x) + " " + text(p.y) + "\n";
}

// The rotations that the check accepts for a path cell, by solution code.
inline const std::vector<double>& acceptedRotations(int code) {
  static const std::vector<std::vector<double>> kAccepted = {{0}, {90}, {-180}, {-90}, {0, -180}, {90, -90}};
  return kAccepted.at(static_cast<size_t>(code));
}

}  // namespace testgame
