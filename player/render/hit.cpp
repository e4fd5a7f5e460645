// Hit testing on the geometry the renderer draws, opacity ignored.
#include <cmath>

#include "player/render.h"
#include "player/render/internal.h"

namespace player {

namespace render {

bool renderedHit(const CharacterDef& def, double x, double y) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(s);
  cairo_translate(cr, 0.5 - x, 0.5 - y);
  renderSvg(cr, def);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  bool hit = cairo_image_surface_get_data(s)[0] > 0;
  cairo_surface_destroy(s);
  return hit;
}

}  // namespace render

namespace {

bool inRoundedRect(const Rect& b, double radius, double x, double y) {
  if (x < b.x || y < b.y || x > b.x + b.w || y > b.y + b.h) return false;
  double r = std::min({radius, b.w / 2, b.h / 2});
  if (r <= 0) return true;
  // Distance to the nearest corner centre when in a corner square.
  double cx = std::clamp(x, b.x + r, b.x + b.w - r), cy = std::clamp(y, b.y + r, b.y + b.h - r);
  double dx = x - cx, dy = y - cy;
  return dx * dx + dy * dy <= r * r;
}

// The answer the mask gives for the pixel around the point: the mask pixels
// under it wholly covered (1) or wholly empty (0); -1 at an edge, where only
// rendering tells. Both renders draw curves as lines within a tenth of a
// device pixel, so the pixel is taken that much larger for each.
int maskedHit(const render::HitMask& m, double x, double y) {
  cairo_surface_t* s = m.surface.get();
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const double reach = 0.5 + 0.15 + 0.1 / m.scale;
  auto at = [&](double v, double from) { return render::saturate<int>(std::floor((v - from) * m.scale)); };
  const int i0 = at(x - reach, m.x), i1 = at(x + reach, m.x);
  const int j0 = at(y - reach, m.y), j1 = at(y + reach, m.y);
  if (i0 < 0 || j0 < 0 || i1 >= w || j1 >= h) return -1;
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char first = data[size_t(j0) * size_t(stride) + size_t(i0)];
  if (first != 0 && first != 255) return -1;
  for (int j = j0; j <= j1; ++j) {
    const unsigned char* row = data + size_t(j) * size_t(stride);
    for (int i = i0; i <= i1; ++i)
      if (row[i] != first) return -1;
  }
  return first == 255;
}

bool inDrawing(const CharacterDef& def, double x, double y) {
  const Rect& b = def.bounds;
  if (x < b.x || y < b.y || x > b.x + b.w || y > b.y + b.h) return false;
  auto* dn = render::drawingOf(def);
  if (!dn || !dn->svg) return false;
  if (const render::HitMask* m = render::hitMaskOf(*dn, def))
    if (int known = maskedHit(*m, x, y); known >= 0) return known;
  render::HitAnswers& known = dn->hits;
  if (!(known.bounds.x == b.x && known.bounds.y == b.y && known.bounds.w == b.w && known.bounds.h == b.h))
    known = {b, {}, 0};
  for (const auto& a : known.answers)
    if (a.x == x && a.y == y) return a.hit;
  if (dn->caches) ++dn->caches->hitRenders;
  bool hit = render::renderedHit(def, x, y);
  if (known.answers.size() < render::HitAnswers::kMost) {
    known.answers.push_back({x, y, hit});
  } else {
    known.answers[known.next] = {x, y, hit};
    known.next = (known.next + 1) % render::HitAnswers::kMost;
  }
  return hit;
}

bool childHit(const DisplayObject& o, double lx, double ly) {
  Matrix inv;
  if (!o.matrix().invert(inv)) return false;
  inv.apply(lx, ly);
  return hitTestObject(o, lx, ly);
}

}  // namespace

bool hitTestObject(const DisplayObject& obj, double lx, double ly) {
  if (auto* b = dynamic_cast<const SimpleButton*>(&obj)) {
    for (auto& r : b->records())
      if ((r.states & SimpleButton::Hit) && childHit(*r.obj, lx, ly)) return true;
    return false;
  }
  if (auto* c = dynamic_cast<const DisplayObjectContainer*>(&obj)) {
    for (auto& ch : c->children())
      if (ch->clipDepth() == 0 && childHit(*ch, lx, ly)) return true;
    return false;
  }
  if (!obj.def()) return false;
  const CharacterDef& d = *obj.def();
  switch (d.kind) {
    case CharKind::Rect: return inRoundedRect(d.bounds, d.radius, lx, ly);
    case CharKind::Drawing: return inDrawing(d, lx, ly);
    case CharKind::Bitmap:
    case CharKind::Text: return inRoundedRect(d.bounds, 0, lx, ly);
    default: return false;
  }
}

}  // namespace player
