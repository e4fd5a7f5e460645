/*
 * Checks the ten level tables that the levels library returns. Each layout must be an 8 by 4 grid
 * holding only the values 1 and 2, with a fixed count of each per level. Each solution grid must
 * agree with its layout and must form one unbroken pipe. The pipe is walked cell by cell from the
 * top right to the bottom left, using openings and opposite to step between neighbours. A last
 * test checks that editing a returned table does not reach later calls.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "levels/levels.h"

namespace {

// Sides run clockwise, so adding 2 modulo 4 gives the facing side.
enum Side { Top, Right, Bottom, Left };

// The two sides a correctly turned piece joins, by solution code.
std::pair<Side, Side> openings(int code) {
  // Codes 0 to 3 join two neighbouring sides and 4 joins Top and Bottom. The default covers code
  // 5, which joins Left and Right. Code 6 would also land in the default, but the walk asserts on
  // off-path cells before it calls this.
  switch (code) {
    case 0: return {Right, Bottom};
    case 1: return {Bottom, Left};
    case 2: return {Left, Top};
    case 3: return {Top, Right};
    case 4: return {Top, Bottom};
    default: return {Left, Right};
  }
}

// Example: Left is 3, so (3 + 2) % 4 = 1, which is Right.
Side opposite(Side s) { return static_cast<Side>((s + 2) % 4); }

TEST(Levels, LayoutsHaveEightRowsOfFourPiecesWithTheGivenCounts) {
  // The expected count of value-1 cells for each level; value 2 fills the rest of the 32 cells.
  const int straight[10] = {13, 20, 10, 12, 15, 15, 14, 17, 15, 13};
  auto tables = levels::disposiciones();
  ASSERT_EQ(tables.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    ASSERT_EQ(tables[k].size(), 8u) << "level " << k;
    int rectas = 0, codos = 0;
    for (auto& row : tables[k]) {
      ASSERT_EQ(row.size(), 4u);
      for (int v : row) {
        ASSERT_TRUE(v == 1 || v == 2);
        (v == 1 ? rectas : codos)++;
      }
    }
    EXPECT_EQ(rectas, straight[k]) << "level " << k;
    // Example: level 0 has 13 cells of value 1, so it must have 32 - 13 = 19 of value 2.
    EXPECT_EQ(codos, 32 - straight[k]) << "level " << k;
  }
  // Row 0 is the top row, values left to right.
  EXPECT_EQ(tables[0][0], (std::vector<int>{2, 2, 1, 1}));
  EXPECT_EQ(tables[0][7], (std::vector<int>{2, 2, 2, 2}));
}

TEST(Levels, SolutionsAgreeWithLayoutsAndFormOnePipeFromValveToEndPipe) {
  const size_t pathLength[10] = {13, 17, 13, 11, 15, 13, 19, 19, 15, 25};
  auto layouts = levels::disposiciones();
  auto solutions = levels::soluciones();
  ASSERT_EQ(solutions.size(), 10u);
  for (size_t k = 0; k < 10; ++k) {
    SCOPED_TRACE("level " + std::to_string(k));
    const auto& sol = solutions[k];
    ASSERT_EQ(sol.size(), 8u);
    // These are the cells whose code is not 6, which are the cells the solution puts on the pipe.
    std::set<std::pair<int, int>> onPath;
    for (int r = 0; r < 8; ++r) {
      ASSERT_EQ(sol[r].size(), 4u);
      for (int c = 0; c < 4; ++c) {
        int code = sol[r][c];
        ASSERT_GE(code, 0);
        ASSERT_LE(code, 6);
        if (code != 6) {
          // Codes 0 to 3 need a kCodo cell in the layout, and 4 and 5 need a kRecta cell.
          int want = code <= 3 ? levels::kCodo : levels::kRecta;
          EXPECT_EQ(layouts[k][r][c], want) << r << "," << c;
        }
        if (code != 6) onPath.insert({r, c});
      }
    }
    // Water enters (0, 3) from the right and must leave (7, 0) to the left.
    int r = 0, c = 3;
    Side from = Right;
    std::set<std::pair<int, int>> visited;
    // Each step needs a cell that is on the board, on the path and not yet visited, and that opens
    // toward the incoming water. Any failed ASSERT returns from the test and so ends the loop.
    for (;;) {
      ASSERT_TRUE(r >= 0 && r < 8 && c >= 0 && c < 4) << "the pipe leaves the board";
      ASSERT_TRUE(onPath.count({r, c})) << "the pipe runs into off-path cell " << r << "," << c;
      ASSERT_TRUE(visited.insert({r, c}).second) << "the pipe crosses itself at " << r << "," << c;
      auto [a, b] = openings(sol[r][c]);
      ASSERT_TRUE(a == from || b == from) << "cell " << r << "," << c << " does not open towards the water";
      Side out = a == from ? b : a;
      // Only a left exit from the bottom-left cell ends the walk; any other exit keeps going and
      // must stay on the board.
      if (r == 7 && c == 0 && out == Left) break;
      r += out == Bottom ? 1 : out == Top ? -1 : 0;
      c += out == Right ? 1 : out == Left ? -1 : 0;
      // Example: leaving by Bottom means the next cell, one row down, takes the water from its
      // Top.
      from = opposite(out);
    }
    // This equality shows that the single walk reached every path cell, so no stray pieces remain.
    EXPECT_EQ(visited, onPath);
    EXPECT_EQ(visited.size(), pathLength[k]);
  }
}

TEST(Levels, EveryCallBuildsFreshTables) {
  auto a = levels::disposiciones();
  a[0][0][0] = 99;
  // The change to the copy must not show up here; 2 is the value of level 0's first cell, as the
  // first test expects.
  EXPECT_EQ(levels::disposiciones()[0][0][0], 2);
}

}  // namespace
