#pragma once
#include "pieces/pipe_piece.h"

// The straight piece of the board.
class recta : public pieces::PipePiece<recta, false> {
 public:
  static constexpr const char* kClassName = "recta";
};
