#pragma once
// The game's classes, as the player finds them by qualified name.

#include "player/player.h"

namespace quelmoria {

// Defines every class of the game in the registry (none is set up yet).
player::ClassRegistry gameClasses();

}  // namespace quelmoria
