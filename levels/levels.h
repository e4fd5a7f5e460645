#pragma once
// The ten levels: which piece stands in each cell, and how the path must run.

#include <vector>

namespace levels {

// Rows from the top, each row's cells from the left.
using Table = std::vector<std::vector<int>>;

constexpr int kLevels = 10;

// The board on the stage: the piece of row r, column c stands at
// (kBoardLeft + kCellSize * c, kBoardTop + kCellSize * r).
constexpr double kCellSize = 50;
constexpr double kBoardLeft = 60;
constexpr double kBoardTop = 70;

constexpr int kRecta = 1;  // layout value of a straight piece
constexpr int kCodo = 2;   // layout value of an elbow

// Cell codes of a solution.
enum Codigo : int {
  kCodo0 = 0,      // elbow at 0: right and bottom
  kCodo90 = 1,     // elbow at 90: bottom and left
  kCodo180 = 2,    // elbow at -180: left and top
  kCodoM90 = 3,    // elbow at -90: top and right
  kRectaV = 4,     // straight at 0 or -180: top and bottom
  kRectaH = 5,     // straight at 90 or -90: left and right
  kFueraCamino = 6 // not on the path
};

// Each call builds all kLevels tables afresh, in level order.
std::vector<Table> disposiciones();
std::vector<Table> soluciones();

}  // namespace levels
