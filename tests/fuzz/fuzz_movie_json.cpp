// Movie descriptions: any text gives a movie or a LoadError, and a movie
// that passes the start-up checks plays a few frames and takes a tap without
// fault: fuzzing reaches the structure the player follows, not only the
// syntax.
#include <cstdint>
#include <memory>
#include <string>

#include "player/movie.h"
#include "player/player.h"

namespace {

// Few enough to keep each input quick; enough to enter, leave and re-enter
// the frames of short timelines.
constexpr int kFrames = 12;

// Bindable classes: one that only plays and takes named objects, one whose
// scripts move playheads.
class Plain : public player::MovieClip {
 public:
  player::MovieClipPtr a;
  std::shared_ptr<player::SimpleButton> b;
  std::shared_ptr<player::TextField> t;
  static player::FieldList<Plain> fields() { return {PLAYER_FIELD(Plain, a), PLAYER_FIELD(Plain, b), PLAYER_FIELD(Plain, t)}; }
};

class Jumpy : public player::MovieClip {
 public:
  Jumpy() { addFrameScript(1, &Jumpy::frame2, 2, &Jumpy::frame3); }
  void frame2() { gotoAndPlay(1); }
  void frame3() { nextFrame(); }
};

player::ClassRegistry classes() {
  player::ClassRegistry r;
  r.define<Plain>("x.Main");
  r.define("x.Jumpy", [] { return std::make_shared<Jumpy>(); });
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto movie = std::make_shared<player::Movie>();
  try {
    player::parseMovieJson(*movie, std::string(reinterpret_cast<const char*>(data), size), "fuzz.json");
  } catch (const player::LoadError&) {
    return 0;
  }
  // No files behind the definitions: the player plays what the text holds,
  // once its start has checked the structure.
  player::Player p(movie, classes());
  try {
    p.start();
  } catch (const player::LoadError&) {
    return 0;
  }
  for (int i = 0; i < kFrames; ++i) p.frameTick();
  p.tap(movie->width / 2.0, movie->height / 2.0);
  p.frameTick();
  return 0;
}
