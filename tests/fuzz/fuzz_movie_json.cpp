// Movie descriptions: any text gives a movie or a LoadError.
#include <cstdint>
#include <string>

#include "player/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  player::Movie movie;
  try {
    player::parseMovieJson(movie, std::string(reinterpret_cast<const char*>(data), size), "fuzz.json");
  } catch (const player::LoadError&) {
  }
  return 0;
}
