/*
 * Sets the rotations of the game's path pieces from the level solutions, using the first rotation
 * the check accepts for each code, and counts the water clips on the stage.
 */
#include "tests/game_fixture.h"

#include "levels/levels.h"

namespace testgame {

namespace {
// The first of the rotations accepted for a solution code.
double accepted(int code) { return acceptedRotations(code).front(); }
}  // namespace

void Game::solve() {
  auto sol = levels::soluciones()[static_cast<size_t>(level())];
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c)
      if (sol[r][c] != levels::kFueraCamino) piece(4 * r + c)->setRotation(accepted(sol[r][c]));
}

void Game::spoil(int r, int c) {
  int code = levels::soluciones()[static_cast<size_t>(level())][r][c];
  // A quarter turn away is wrong for every code.
  piece(4 * r + c)->setRotation(accepted(code) - 90);
}

size_t Game::waterClips() {
  size_t n = 0;
  for (auto& ch : p->stage().children()) n += ch->className() == "agua";
  return n;
}

}  // namespace testgame
