/*
 * Scripts on frame indexes 0 and 12 stop the clip; the second also makes a click on
 * intentardenuevo move the clip to y -1000 and stop all sound.
 */
#include "pieces/agua.h"

#include "player/script.h"

agua::agua() {
  addFrameScript(0, &agua::frame1, 12, &agua::frame13);
}

void agua::frame1() { stop(); }

void agua::frame13() {
  player::deref(intentardenuevo, "intentardenuevo").addEventListener(player::MouseEvent::CLICK, this, &agua::continuando);
  stop();
}

void agua::continuando(player::MouseEvent&) {
  setY(-1000);
  player().mixer().stopAll();
}
