#pragma once
// The water clip of a failed check: grows over frames 2 to 13 until its
// invisible shield covers the stage, then rests on "Intentar de nuevo".

#include "player/player.h"

class agua : public player::MovieClip {
 public:
  static constexpr const char* kClassName = "agua";
  agua();

  std::shared_ptr<player::SimpleButton> intentardenuevo;
  static player::FieldList<agua> fields() { return {PLAYER_FIELD(agua, intentardenuevo)}; }

  void continuando(player::MouseEvent& e);
  void frame1();
  void frame13();
};
