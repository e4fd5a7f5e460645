/*
 * Builds the registry the player uses to find the game's classes by qualified name: the main
 * timeline, the three piece classes and four timeline symbols.
 */
#include "quelmoria_fla/game.h"

#include "pieces/agua.h"
#include "pieces/codo.h"
#include "pieces/recta.h"
#include "quelmoria_fla/MainTimeline.h"
#include "quelmoria_fla/symbols.h"

namespace quelmoria {

player::ClassRegistry gameClasses() {
  player::ClassRegistry r;
  r.define<quelmoria_fla::MainTimeline>();
  r.define<recta>();
  r.define<codo>();
  r.define<agua>();
  r.define<quelmoria_fla::S_22>();
  r.define<quelmoria_fla::S_40>();
  r.define<quelmoria_fla::S_54>();
  r.define<quelmoria_fla::rectacopia_34>();
  return r;
}

}  // namespace quelmoria
