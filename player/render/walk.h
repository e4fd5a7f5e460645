#pragma once
// The display list as it is drawn, walked once for all who need it: the
// drawer, the damage tracker and the bounds of a mask follow the same
// objects, skipped, grouped and masked the same way, so they cannot drift.

#include <cairo.h>

#include <cmath>
#include <vector>

#include "player/display.h"

namespace player::render {

// Masks within masks past this many levels hide what they mask: each level
// costs the drawer two images of the mask's size, held at once.
constexpr int kMaxMaskLevels = 16;

// An object's own transform for Cairo; false where it collapses or is not
// finite, and the object shows nothing.
inline bool toCairo(const Matrix& m, cairo_matrix_t& out) {
  double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(m.tx) || !std::isfinite(m.ty)) return false;
  cairo_matrix_init(&out, m.a, m.b, m.c, m.d, m.tx, m.ty);
  return true;
}

// Whether a device transform can be drawn through: finite and invertible,
// as Cairo needs it (a context given another stays in an error state).
inline bool drawable(const cairo_matrix_t& m) {
  double det = m.xx * m.yy - m.yx * m.xy;
  return std::isfinite(det) && det != 0 && std::isfinite(m.x0) && std::isfinite(m.y0);
}

// Walks the display list for a visitor V, which provides:
//   bool enter(DisplayObject& o, const cairo_matrix_t& local, const cairo_matrix_t& device)
//       a button or container o is shown through its own transform `local`,
//       `device` in all; false skips it (and leave is not called)
//   void leave(DisplayObject& o)
//   void group(DisplayObject& owner, double alpha, Body body)
//       body() shows the owner's members, to be seen together at alpha
//   void mask(DisplayObject& mask, const cairo_matrix_t& at, Shape shape, Content content)
//       content() shows what the mask covers, shape() the mask's own
//       shape (opacity and visibility ignored); `at` is the list's transform
//   void text(TextField& t, const cairo_matrix_t& local, const cairo_matrix_t& device, double alpha, bool over)
//   void leaf(DisplayObject& o, const CharacterDef& def, const cairo_matrix_t& local, const cairo_matrix_t& device,
//             double alpha, bool over)
//       a drawing, rectangle or picture
template <class V>
class Walk {
 public:
  Walk(V& v, const cairo_matrix_t& root) : v_(v), root_(root) {}

  void stage(const std::vector<DisplayObjectPtr>& kids) { list(kids, 0, kids.size(), root_, false); }
  // One object as a mask's shape, under the transform `at`.
  void shape(DisplayObject& mask, const cairo_matrix_t& at) {
    bool was = maskMode_;
    maskMode_ = true;
    object(mask, at, false, 1);
    maskMode_ = was;
  }
  bool maskMode() const { return maskMode_; }

 private:
  void list(const std::vector<DisplayObjectPtr>& kids, size_t begin, size_t end, const cairo_matrix_t& m, bool over) {
    for (size_t i = begin; i < end;) {
      DisplayObject& c = *kids[i];
      if (c.clipDepth() > 0) {
        // A mask covers the run of siblings above it up to its clip depth.
        size_t j = i + 1;
        while (j < end && kids[j]->depth() > c.depth() && kids[j]->depth() <= c.clipDepth()) ++j;
        if (j > i + 1 && maskLevels_ < kMaxMaskLevels) {
          ++maskLevels_;
          v_.mask(c, m, [&] { shape(c, m); }, [&] { list(kids, i + 1, j, m, over); });
          --maskLevels_;
        }
        i = j;
        continue;
      }
      object(c, m, over, 1);
      ++i;
    }
  }

  void object(DisplayObject& o, const cairo_matrix_t& at, bool over, double alpha) {
    if (!maskMode_) {
      if (!o.visible() || o.alpha256() <= 0) return;
      alpha *= o.alpha256() / 256.0;
    }
    cairo_matrix_t local, m;
    if (!toCairo(o.matrix(), local)) return;
    cairo_matrix_multiply(&m, &local, &at);
    if (!drawable(m)) return;
    if (auto* b = dynamic_cast<SimpleButton*>(&o)) {
      if (!v_.enter(o, local, m)) return;
      unsigned shown = b->shownState();
      bool lit = shown & (SimpleButton::Over | SimpleButton::Down);
      auto records = [&] {
        for (auto& r : b->records())
          if (r.states & shown) object(*r.obj, m, lit, 1);
      };
      if (alpha < 1) v_.group(o, alpha, records);
      else records();
      v_.leave(o);
    } else if (auto* c = dynamic_cast<DisplayObjectContainer*>(&o)) {
      if (!v_.enter(o, local, m)) return;
      const auto& kids = c->children();
      if (kids.size() == 1 && kids[0]->clipDepth() == 0) object(*kids[0], m, over, alpha);  // its opacity folds in
      else if (alpha < 1) v_.group(o, alpha, [&] { list(kids, 0, kids.size(), m, over); });
      else list(kids, 0, kids.size(), m, over);
      v_.leave(o);
    } else if (auto* t = dynamic_cast<TextField*>(&o)) {
      if (t->def()) v_.text(*t, local, m, alpha, over);
    } else if (const CharacterDef* d = o.def()) {
      if (d->kind == CharKind::Drawing || d->kind == CharKind::Rect || d->kind == CharKind::Bitmap)
        v_.leaf(o, *d, local, m, alpha, over);
    }
  }

  V& v_;
  cairo_matrix_t root_;
  bool maskMode_ = false;
  int maskLevels_ = 0;
};

}  // namespace player::render
