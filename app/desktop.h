#pragma once
// The desktop window: SDL2 for the window, input and sound; Cairo draws into
// the window's own memory (no OpenGL).

#include <cstdint>
#include <string>

#include "player/player.h"

namespace quelmoria {

struct DesktopOptions {
  std::string assetsDir;
  double scale = 0;  // 0: the largest scale that fits the screen
  uint64_t seed = 1;
};

// Runs the movie in a window until it is closed; returns the exit status.
int runDesktop(const DesktopOptions& opts, player::ClassRegistry classes);

}  // namespace quelmoria
