// Placeholder until the drawing code lands: geometry by bounds only.
#include "player/render.h"

#include "player/player.h"

namespace player {

void renderStage(cairo_t*, Player&, double) {}

bool hitTestObject(const DisplayObject& obj, double lx, double ly) {
  if (auto* b = dynamic_cast<const SimpleButton*>(&obj)) {
    for (auto& r : b->records()) {
      if (!(r.states & SimpleButton::Hit)) continue;
      Matrix inv;
      if (!r.obj->matrix().invert(inv)) continue;
      double x = lx, y = ly;
      inv.apply(x, y);
      if (hitTestObject(*r.obj, x, y)) return true;
    }
    return false;
  }
  if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&obj)) {
    for (auto& ch : c->children()) {
      Matrix inv;
      if (!ch->matrix().invert(inv)) continue;
      double x = lx, y = ly;
      inv.apply(x, y);
      if (hitTestObject(*ch, x, y)) return true;
    }
    return false;
  }
  if (!obj.def) return false;
  const Rect& r = obj.def->bounds;
  return lx >= r.x && lx <= r.x + r.w && ly >= r.y && ly <= r.y + r.h;
}

std::string linkAt(const TextField&, double, double) { return {}; }

bool writeStagePng(Player&, const std::string&, double, std::string& err) {
  err = "drawing is not available";
  return false;
}

void loadFontFile(const FontDef&, const std::string&) {}
void loadPictureFile(PictureDef&, const std::string&) {}
void loadDrawingFile(CharacterDef&, const std::string&) {}

}  // namespace player
