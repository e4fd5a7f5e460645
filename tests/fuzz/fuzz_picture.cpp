// Pictures (PNG, JPEG): any bytes give a decoded picture or a LoadError.
#include <cstdint>

#include "player/movie.h"
#include "player/render.h"
#include "tests/scratch.h"

namespace {
// One file of this process, rewritten for every input.
const scratch::Dir files("quelmoria-fuzz");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = files.write("input.img", data, size);
  player::PictureDef def;
  def.id = 1;
  try {
    player::loadPictureFile(def, path);
  } catch (const player::LoadError&) {
  }
  return 0;
}
