#pragma once
#include "pieces/pipe_piece.h"

// The elbow of the board; its frame-1 script also stops the playhead.
class codo : public pieces::PipePiece<codo, true> {
 public:
  static constexpr const char* kClassName = "codo";
};
