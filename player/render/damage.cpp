// What changed on the stage between two drawings. The display list is walked
// by the drawer's own walk (walk.h: the same objects skipped, the same groups
// and masks), and each piece it would draw is noted with everything its
// pixels depend on and the device pixels it may touch. Two such notes
// differ where pieces came, went, changed their look or their stacking.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "player/player.h"
#include "player/render.h"
#include "player/render/internal.h"
#include "player/render/walk.h"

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

// Notes each piece the walk shows; the groups and masks around a piece are
// its context.
class Noter {
 public:
  Noter(Movie& movie, int w, int h, std::vector<Piece>& out) : movie_(movie), w_(w), h_(h), out_(out) {}

  void stage(double scale, const std::vector<DisplayObjectPtr>& kids) {
    cairo_matrix_t root;
    cairo_matrix_init_scale(&root, scale, scale);
    render::Walk<Noter> walk(*this, root);
    walk_ = &walk;
    walk.stage(kids);
    walk_ = nullptr;
  }

  bool enter(DisplayObject&, const cairo_matrix_t&, const cairo_matrix_t&) { return true; }
  void leave(DisplayObject&) {}

  template <class Body>
  void group(DisplayObject& owner, double alpha, Body body) {
    Around was = around_;
    around_ = {around_.alpha * alpha, mix(around_.context, &owner, alpha)};
    body();
    around_ = was;
  }

  // Content shows only within the shape: a change of either is within the
  // boxes of what changed.
  template <class Shape, class Content>
  void mask(DisplayObject& m, const cairo_matrix_t&, Shape shape, Content content) {
    Around was = around_;
    around_ = {1, mix(was.context, &m, 1)};
    shape();
    around_ = {was.alpha, mix(was.context, &m, 0)};
    content();
    around_ = was;
  }

  void text(TextField& t, const cairo_matrix_t&, const cairo_matrix_t& m, double alpha, bool over) {
    Piece& p = piece(t, m, alpha, over, t.def()->bounds);
    p.text = t.sharedText();
    p.fontSerial = pango_font_map_get_serial(render::fontsOf(movie_).map());
  }

  void leaf(DisplayObject& o, const CharacterDef& d, const cairo_matrix_t&, const cairo_matrix_t& m, double alpha,
            bool over) {
    switch (d.kind) {
      case CharKind::Drawing: piece(o, m, alpha, over, d.bounds).content = d.native.get(); break;
      case CharKind::Rect: piece(o, m, alpha, over, render::inkBounds(d)); break;
      default: {
        auto it = movie_.pictures.find(d.picture);
        piece(o, m, alpha, over, d.bounds).content = it == movie_.pictures.end() ? nullptr : it->second.native.get();
      }
    }
  }

 private:
  struct Around {
    double alpha = 1;  // of the groups around
    uint64_t context = 0;
  };

  Piece& piece(const DisplayObject& o, const cairo_matrix_t& m, double alpha, bool over, const Rect& r) {
    bool shape = walk_->maskMode();
    Piece& p = out_.emplace_back();
    p.obj = &o;
    p.shape = shape;
    p.def = o.def();
    p.m = m;
    p.alpha = shape ? 1 : alpha * around_.alpha;
    p.over = over;
    p.context = around_.context;
    p.box = deviceBox(r, m);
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
  render::Walk<Noter>* walk_ = nullptr;
  Around around_;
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
  Noter(p.movie(), w, h, now->pieces).stage(scale, p.stage().children());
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
