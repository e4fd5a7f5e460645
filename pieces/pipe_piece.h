#pragma once
// What the three pipe-piece classes share: one tap handler, one frame-1
// script.

#include "player/player.h"

namespace pieces {

// A piece's frame is its state.
constexpr int kFrameTurnable = 1;
constexpr int kFrameLocked = 3;

template <class Self, bool kStopsOnFrame1>
class PipePiece : public player::MovieClip {
 public:
  PipePiece() { addFrameScript(0, &PipePiece::frame1); }

  void girar(player::MouseEvent&) {
    if (currentFrame() != kFrameTurnable) return;
    setRotation(rotation() + -90.0);
  }

  void frame1() {
    if constexpr (kStopsOnFrame1) stop();
    // Entering frame 1 again registers the same listener again: no effect.
    addEventListener(player::MouseEvent::CLICK, this, &PipePiece::girar);
  }
};

}  // namespace pieces
