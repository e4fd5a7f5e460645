// Sound files: any bytes give PCM within the file or a LoadError.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "player/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  player::SoundDef def;
  try {
    player::parseWav(def, std::string(reinterpret_cast<const char*>(data), size), "fuzz.wav");
  } catch (const player::LoadError&) {
    return 0;
  }
  // Every sample read must have come from the input.
  if (def.pcm.size() * 2 > size) std::abort();
  return 0;
}
