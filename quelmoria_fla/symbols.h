#pragma once
// The movie's small scripted symbols: the end pipe, the closing panel, the
// intro tagline and the straight piece inside the decorative valves.

#include "pieces/pipe_piece.h"
#include "player/player.h"

namespace quelmoria_fla {

// End pipe: frame 1 at rest, frame 2 after a passed level.
class S_40 : public player::MovieClip {
 public:
  static constexpr const char* kClassName = "quelmoria_fla.S_40";
  static constexpr int kFrameAtRest = 1;
  static constexpr int kFramePassed = 2;
  S_40() { addFrameScript(0, &S_40::frame1, 1, &S_40::frame2); }
  std::shared_ptr<player::SimpleButton> botonsiguientenivel;
  static player::FieldList<S_40> fields() { return {PLAYER_FIELD(S_40, botonsiguientenivel)}; }
  void frame1() { stop(); }
  void frame2() { stop(); }
};

// Closing panel: frame 1 won, frame 2 lost.
class S_54 : public player::MovieClip {
 public:
  static constexpr const char* kClassName = "quelmoria_fla.S_54";
  static constexpr int kFrameWon = 1;
  static constexpr int kFrameLost = 2;
  S_54() { addFrameScript(0, &S_54::frame1); }
  void frame1() { stop(); }
};

// Intro tagline: fades in once, then stands still and glints, looping.
class S_22 : public player::MovieClip {
 public:
  static constexpr const char* kClassName = "quelmoria_fla.S_22";
  static constexpr int kFrameLoopStart = 76;
  static constexpr int kFrameLoopEnd = 125;
  S_22() { addFrameScript(kFrameLoopEnd - 1, &S_22::frame125); }
  void frame125() { gotoAndPlay(kFrameLoopStart); }
};

// The straight piece inside the decorative valves; nothing stops it.
class rectacopia_34 : public pieces::PipePiece<rectacopia_34, false> {
 public:
  static constexpr const char* kClassName = "quelmoria_fla.rectacopia_34";
};

}  // namespace quelmoria_fla
