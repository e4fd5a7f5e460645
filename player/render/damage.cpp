// What changed on the stage between two drawings. The display list is walked
// as the drawer walks it (render.cpp: the same objects skipped, the same
// groups and masks), and each piece it would draw is noted with everything
// its pixels depend on and the device pixels it may touch. Two such notes
// differ where pieces came, went, changed their look or their stacking.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "player/player.h"
#include "player/render.h"
#include "player/render/internal.h"

namespace player {

namespace {

// Device pixels beyond a piece's box that it may still touch: antialiased
// edges, images blitted at whole pixels, glyphs placed at whole pixels.
constexpr int kPad = 2;
// Rectangles whose union wastes fewer pixels than this are drawn as one.
constexpr long kMergeSlack = 4096;
constexpr size_t kMaxRects = 8;

struct Piece {
  const DisplayObject* obj = nullptr;
  bool shape = false;  // part of a mask's shape
  // The look: all that decides the pixels it draws.
  const CharacterDef* def = nullptr;
  const void* content = nullptr;  // the loaded drawing or picture, null before
  cairo_matrix_t m{};
  double alpha = 1;  // groups around it included
  bool over = false;
  uint64_t context = 0;  // the groups and masks it is drawn through
  SharedString text;  // the field's own, not a copy
  unsigned fontSerial = 0;
  PixelRect box;

  bool sameLook(const Piece& o) const {
    return def == o.def && content == o.content && m.xx == o.m.xx && m.yx == o.m.yx && m.xy == o.m.xy &&
           m.yy == o.m.yy && m.x0 == o.m.x0 && m.y0 == o.m.y0 && alpha == o.alpha && over == o.over &&
           context == o.context && text == o.text && fontSerial == o.fontSerial;
  }
};

uint64_t mix(uint64_t h, const void* p, double v) {
  uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  for (uint64_t x : {uint64_t(reinterpret_cast<uintptr_t>(p)), bits}) {
    h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

long area(const PixelRect& r) { return long(r.w) * r.h; }

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

class Walker {
 public:
  Walker(Movie& movie, double scale, int w, int h, std::vector<Piece>& out)
      : movie_(movie), w_(w), h_(h), out_(out) {
    cairo_matrix_init_scale(&root_, scale, scale);
  }

  void stage(const std::vector<DisplayObjectPtr>& kids) { list(kids, 0, kids.size(), root_, false, 1, 0); }

 private:
  struct Where {
    cairo_matrix_t m;
    bool over;
    double groupAlpha;  // of the groups around
    uint64_t context;
  };

  void list(const std::vector<DisplayObjectPtr>& kids, size_t begin, size_t end, const cairo_matrix_t& m, bool over,
            double groupAlpha, uint64_t context) {
    for (size_t i = begin; i < end;) {
      DisplayObject& c = *kids[i];
      if (c.clipDepth() > 0) {
        size_t j = i + 1;
        while (j < end && kids[j]->depth() > c.depth() && kids[j]->depth() <= c.clipDepth()) ++j;
        if (j > i + 1) {
          // Content shows only within the shape: a change of either is
          // within the boxes of what changed.
          bool was = maskMode_;
          maskMode_ = true;
          object(c, {m, false, 1, mix(context, &c, 1)}, 1);
          maskMode_ = was;
          list(kids, i + 1, j, m, over, groupAlpha, mix(context, &c, 0));
        }
        i = j;
        continue;
      }
      object(c, {m, over, groupAlpha, context}, 1);
      ++i;
    }
  }

  void object(DisplayObject& o, Where at, double alpha) {
    if (!maskMode_) {
      if (!o.visible() || o.alpha256() <= 0) return;
      alpha *= o.alpha256() / 256.0;
    }
    Matrix lm = o.matrix();
    double det = lm.a * lm.d - lm.b * lm.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12 || !std::isfinite(lm.tx) || !std::isfinite(lm.ty)) return;
    cairo_matrix_t cm;
    cairo_matrix_init(&cm, lm.a, lm.b, lm.c, lm.d, lm.tx, lm.ty);
    cairo_matrix_multiply(&at.m, &cm, &at.m);
    if (auto* b = dynamic_cast<SimpleButton*>(&o)) {
      unsigned shown = b->shownState();
      bool lit = shown & (SimpleButton::Over | SimpleButton::Down);
      Where in{at.m, lit, at.groupAlpha, at.context};
      if (alpha < 1) in = {at.m, lit, at.groupAlpha * alpha, mix(at.context, b, alpha)};
      for (auto& r : b->records())
        if (r.states & shown) object(*r.obj, in, 1);
    } else if (auto* c = dynamic_cast<DisplayObjectContainer*>(&o)) {
      const auto& kids = c->children();
      if (kids.size() == 1 && kids[0]->clipDepth() == 0) {
        object(*kids[0], at, alpha);
      } else if (alpha < 1) {
        list(kids, 0, kids.size(), at.m, at.over, at.groupAlpha * alpha, mix(at.context, c, alpha));
      } else {
        list(kids, 0, kids.size(), at.m, at.over, at.groupAlpha, at.context);
      }
    } else if (auto* t = dynamic_cast<TextField*>(&o)) {
      if (t->def()) {
        Piece& p = piece(o, at, alpha, t->def()->bounds);
        p.text = t->sharedText();
        p.fontSerial = pango_font_map_get_serial(render::fontsOf(movie_).map());
      }
    } else if (o.def()) {
      const CharacterDef& d = *o.def();
      switch (d.kind) {
        case CharKind::Drawing: piece(o, at, alpha, d.bounds).content = d.native.get(); break;
        case CharKind::Rect: piece(o, at, alpha, render::inkBounds(d)); break;
        case CharKind::Bitmap: {
          auto it = movie_.pictures.find(d.picture);
          piece(o, at, alpha, d.bounds).content = it == movie_.pictures.end() ? nullptr : it->second.native.get();
          break;
        }
        default: break;
      }
    }
  }

  Piece& piece(const DisplayObject& o, const Where& at, double alpha, const Rect& r) {
    Piece& p = out_.emplace_back();
    p.obj = &o;
    p.shape = maskMode_;
    p.def = o.def();
    p.m = at.m;
    p.alpha = maskMode_ ? 1 : alpha * at.groupAlpha;
    p.over = at.over;
    p.context = at.context;
    p.box = deviceBox(r, at.m);
    return p;
  }

  // The device pixels a box drawn through m may touch, within the stage.
  PixelRect deviceBox(const Rect& r, const cairo_matrix_t& m) const {
    double x0, y0, x1, y1;
    render::deviceBox(r, m, x0, y0, x1, y1);
    if (!(x0 <= x1 && y0 <= y1)) return {0, 0, w_, h_};  // NaN: anywhere
    // Held to the stage before turning to whole numbers.
    auto clampTo = [](double v, int hi) { return std::clamp(v, 0.0, double(hi)); };
    int ix0 = int(std::floor(clampTo(x0 - kPad, w_))), iy0 = int(std::floor(clampTo(y0 - kPad, h_)));
    int ix1 = int(std::ceil(clampTo(x1 + kPad, w_))), iy1 = int(std::ceil(clampTo(y1 + kPad, h_)));
    return {ix0, iy0, ix1 - ix0, iy1 - iy0};
  }

  Movie& movie_;
  int w_, h_;
  std::vector<Piece>& out_;
  cairo_matrix_t root_;
  bool maskMode_ = false;
};

// Adds a changed box to the rectangles, joining those that lie close.
void addDamage(std::vector<PixelRect>& rects, PixelRect b) {
  if (b.w <= 0 || b.h <= 0) return;
  for (size_t i = 0; i < rects.size();) {
    PixelRect u = unite(rects[i], b);
    if (area(u) <= area(rects[i]) + area(b) + kMergeSlack) {
      b = u;
      rects.erase(rects.begin() + long(i));
      i = 0;
    } else {
      ++i;
    }
  }
  rects.push_back(b);
}

// The longest run of old indexes that rises, marked: the pieces in it kept
// their stacking among themselves.
std::vector<bool> keptOrder(const std::vector<int>& seq) {
  std::vector<int> tails, tailAt, prev(seq.size(), -1);
  for (size_t k = 0; k < seq.size(); ++k) {
    auto it = std::lower_bound(tails.begin(), tails.end(), seq[k]);
    size_t pos = size_t(it - tails.begin());
    if (it == tails.end()) {
      tails.push_back(seq[k]);
      tailAt.push_back(int(k));
    } else {
      *it = seq[k];
      tailAt[pos] = int(k);
    }
    if (pos > 0) prev[k] = tailAt[pos - 1];
  }
  std::vector<bool> kept(seq.size(), false);
  for (int k = tailAt.empty() ? -1 : tailAt.back(); k >= 0; k = prev[size_t(k)]) kept[size_t(k)] = true;
  return kept;
}

}  // namespace

struct StageDamage::Shown {
  double scale = 0;
  std::vector<Piece> pieces;
};

StageDamage::StageDamage() = default;
StageDamage::~StageDamage() = default;

void StageDamage::forget() { shown_.reset(); }

std::vector<PixelRect> StageDamage::collect(Player& p, double scale) {
  const Movie& m = p.movie();
  int w = int(std::ceil(m.width * scale)), h = int(std::ceil(m.height * scale));
  auto now = std::make_unique<Shown>();
  now->scale = scale;
  Walker(p.movie(), scale, w, h, now->pieces).stage(p.stage().children());
  std::unique_ptr<Shown> was = std::move(shown_);
  shown_ = std::move(now);
  if (!was || was->scale != scale) return {{0, 0, w, h}};

  const std::vector<Piece>& before = was->pieces;
  const std::vector<Piece>& after = shown_->pieces;
  std::vector<PixelRect> rects;
  // Pieces are paired by object, the k-th showing of one object with its
  // k-th showing before; a mask's shape apart from what it draws itself.
  std::unordered_map<const DisplayObject*, std::vector<size_t>> where[2];
  for (size_t i = before.size(); i-- > 0;) where[before[i].shape][before[i].obj].push_back(i);
  std::vector<bool> paired(before.size(), false);
  std::vector<int> oldIndex;  // of the pieces paired, in their new order
  std::vector<size_t> newIndex;
  for (size_t j = 0; j < after.size(); ++j) {
    const Piece& a = after[j];
    auto it = where[a.shape].find(a.obj);
    if (it == where[a.shape].end() || it->second.empty()) {
      addDamage(rects, a.box);
      continue;
    }
    size_t i = it->second.back();
    it->second.pop_back();
    paired[i] = true;
    if (!a.sameLook(before[i]) || !(a.box == before[i].box)) {
      addDamage(rects, before[i].box);
      addDamage(rects, a.box);
      continue;
    }
    oldIndex.push_back(int(i));
    newIndex.push_back(j);
  }
  for (size_t i = 0; i < before.size(); ++i)
    if (!paired[i]) addDamage(rects, before[i].box);
  // A piece that moved up or down the stack changes the pixels it shares
  // with those it passed; one of each such pair is off the kept run.
  std::vector<bool> kept = keptOrder(oldIndex);
  for (size_t k = 0; k < kept.size(); ++k)
    if (!kept[k]) addDamage(rects, after[newIndex[k]].box);
  if (rects.size() > kMaxRects) {
    PixelRect all = rects[0];
    for (const PixelRect& r : rects) all = unite(all, r);
    rects = {all};
  }
  return rects;
}

void renderStageRects(cairo_t* cr, Player& p, double scale, const std::vector<PixelRect>& rects) {
  if (rects.empty()) return;
  cairo_save(cr);
  cairo_new_path(cr);
  for (const PixelRect& r : rects) cairo_rectangle(cr, r.x, r.y, r.w, r.h);
  cairo_clip(cr);
  // Cleared first: pixels the stage's edge covers in part take the stage
  // over nothing, as on a fresh target, not over what was drawn before.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  renderStage(cr, p, scale);
  cairo_restore(cr);
}

}  // namespace player
