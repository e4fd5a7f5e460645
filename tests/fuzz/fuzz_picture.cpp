// Pictures (PNG, JPEG): any bytes give a decoded picture or a LoadError.
#include <cstdint>

#include "player/movie.h"
#include "player/render.h"
#include "temp_file.h"

namespace {
fuzz::ScratchCleanup cleanup{".img"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = fuzz::writeScratch(data, size, ".img");
  player::PictureDef def;
  def.id = 1;
  try {
    player::loadPictureFile(def, path);
  } catch (const player::LoadError&) {
  }
  return 0;
}
