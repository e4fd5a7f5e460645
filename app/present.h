#pragma once
// What one turn of the window's loop draws and puts on screen, decided apart
// from SDL so that every combination is held by a test.

namespace quelmoria {

struct PresentInput {
  bool exposed = false;  // the window system lost what the window showed
  bool resized = false;  // the window's pixels are new: nothing drawn stands in them
  bool changed = false;  // the stage differs from what was last drawn
  bool ticked = false;   // a frame tick ran since the stage was last drawn
};

struct PresentPlan {
  enum class Draw { Nothing, Stage, Window };  // Window: the stage and the bars
  enum class Show { Nothing, Drawn, Window };  // Drawn: only what this turn drew
  Draw draw = Draw::Nothing;
  Show show = Show::Nothing;
  bool operator==(const PresentPlan&) const = default;
};

// Changes show at frame ticks, as the movie's frames do: input between two
// ticks costs no drawing. An expose always shows the whole window, whatever
// else the turn draws, as the window system keeps none of it.
PresentPlan planPresent(const PresentInput& in);

}  // namespace quelmoria
