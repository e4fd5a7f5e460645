/*
 * Turns one loop turn's flags into a plan: a resize redraws everything, a change redraws only
 * after a tick, an expose shows everything.
 */
#include "app/present.h"

namespace quelmoria {

PresentPlan planPresent(const PresentInput& in) {
  using Draw = PresentPlan::Draw;
  using Show = PresentPlan::Show;
  PresentPlan plan;
  if (in.resized) plan.draw = Draw::Window;
  else if (in.changed && in.ticked) plan.draw = Draw::Stage;
  if (in.exposed || plan.draw == Draw::Window) plan.show = Show::Window;
  else if (plan.draw == Draw::Stage) plan.show = Show::Drawn;
  return plan;
}

}  // namespace quelmoria
