// Draws the display list with Cairo. Drawings standing at whole-pixel
// friendly transforms are blitted from images rendered once per device
// transform; pictures are resampled once per device size.
#include "player/render.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <list>

#include "player/player.h"
#include "player/render/internal.h"
#include "player/render/walk.h"

namespace player {
namespace render {

void deviceBox(const Rect& b, const cairo_matrix_t& m, double& x0, double& y0, double& x1, double& y1) {
  double xs[4] = {b.x, b.x + b.w, b.x, b.x + b.w}, ys[4] = {b.y, b.y, b.y + b.h, b.y + b.h};
  x0 = y0 = INFINITY;
  x1 = y1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    double x = xs[i], y = ys[i];
    cairo_matrix_transform_point(&m, &x, &y);
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
}

namespace {

// Kept images: drawings' up to 8 MiB, pictures' up to 128 MiB (32M pixels),
// each picture at no more than a few sizes; past a budget the least recently
// used go. A picture's image is no larger than the stage shows of it.
constexpr size_t kCacheBudget = 8u << 20;
constexpr size_t kMaxPerDrawing = 8;
constexpr uint64_t kStaleFrames = 48;
// Drawings are drawn through images of at most this many pixels a side.
constexpr int kTile = 2048;
constexpr size_t kPictureBudget = 128u << 20;
constexpr size_t kImagesPerPicture = 4;
// A drawing's hit mask: at most two pixels a unit, 64K pixels, 4096 a side,
// and a margin of pixels around the box.
constexpr double kMaskScale = 2, kMaskPixels = 65536, kMaskSide = 4096;
constexpr int kMaskMargin = 3;
// The largest side on the device of a drawing or rectangle drawn.
constexpr double kMaxShapeSide = 1 << 24;

// The stage's part of the target, in device pixels.
struct Area {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct Ctx {
  cairo_t* cr;
  Movie* movie;
  double scale = 1;  // device pixels per stage pixel
  Area visible;
  bool maskMode = false;  // drawing a mask: opacity and visibility ignored
  double clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // the clip's device extents
};

bool nearZero(double v) { return std::fabs(v) < 1e-9; }

void paint(cairo_t* cr, double alpha) {
  if (alpha < 1) cairo_paint_with_alpha(cr, alpha);
  else cairo_paint(cr);
}

void drawRect(Ctx& ctx, const CharacterDef& d, double alpha) {
  cairo_t* cr = ctx.cr;
  bool group = d.stroke && alpha < 1 && !ctx.maskMode;
  double a = group ? 1 : alpha;
  if (group) cairo_push_group(cr);
  roundedRectPath(cr, d.bounds.x, d.bounds.y, d.bounds.w, d.bounds.h, d.radius);
  cairo_set_source_rgba(cr, d.fill.r / 255.0, d.fill.g / 255.0, d.fill.b / 255.0, ctx.maskMode ? 1 : d.fillAlpha * a);
  if (d.stroke && !ctx.maskMode) {
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, d.stroke->r / 255.0, d.stroke->g / 255.0, d.stroke->b / 255.0, a);
    cairo_set_line_width(cr, d.strokeWidth);
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  if (group) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
}

// The linear part exactly, the translation in eighths of a pixel: two
// objects share an image only where each would draw the same pixels.
Key keyOf(const cairo_matrix_t& m, int64_t& ix, int64_t& iy) {
  auto bits = [](double v) { return std::bit_cast<int64_t>(v); };
  ix = saturate<int64_t>(std::floor(m.x0));
  iy = saturate<int64_t>(std::floor(m.y0));
  int64_t fx = saturate<int64_t>(std::round((m.x0 - double(ix)) * 8));
  int64_t fy = saturate<int64_t>(std::round((m.y0 - double(iy)) * 8));
  if (fx == 8) ++ix, fx = 0;
  if (fy == 8) ++iy, fy = 0;
  return {bits(m.xx), bits(m.yx), bits(m.xy), bits(m.yy), fx, fy};
}

ImageCaches& cachesOf(Movie& m) { return *renderOf(m).images; }

void dropEntry(DrawingNative& dn, size_t i) {
  auto& e = dn.cache[i];
  dn.caches->bytes -= imageBytes(e.surface.get());
  dn.cache.erase(dn.cache.begin() + static_cast<long>(i));
  if (!dn.holdsImages()) dn.caches->drawings.remove(&dn);
}

void dropMask(DrawingNative& dn) {
  if (!dn.mask.surface) return;
  dn.caches->bytes -= dn.mask.bytes();
  dn.mask.surface.reset();
  if (!dn.holdsImages()) dn.caches->drawings.remove(&dn);
}

void dropStale(DrawingNative& dn, uint64_t frame) {
  for (size_t i = dn.cache.size(); i-- > 0;)
    if (dn.cache[i].lastUse + kStaleFrames < frame) dropEntry(dn, i);
  if (dn.mask.surface && dn.mask.lastUse + kStaleFrames < frame) dropMask(dn);
}

void sweepStale(ImageCaches& caches) {
  auto all = caches.drawings;  // dropping a drawing's last image takes it off the list
  for (DrawingNative* dn : all) dropStale(*dn, caches.frame);
}

// A drawing's image at a device transform: the whole pixels of the
// translation (ix, iy) taken out, the image's box (with one pixel of margin
// for antialiased edges) from there. The same transform always gives the same
// image, wherever the object stands and whatever the clip.
struct Placed {
  Key key;
  int64_t ix, iy;
  cairo_matrix_t r;
  double ox, oy, w, h;  // whole numbers, in doubles: a drawing scaled far up passes an int
};

Placed place(const CharacterDef& def, const cairo_matrix_t& m) {
  Placed p;
  p.key = keyOf(m, p.ix, p.iy);
  p.r = m;
  p.r.x0 = double(p.key.fx) / 8;
  p.r.y0 = double(p.key.fy) / 8;
  double x0, y0, x1, y1;
  deviceBox(def.bounds, p.r, x0, y0, x1, y1);
  p.ox = std::floor(x0) - 1;
  p.oy = std::floor(y0) - 1;
  p.w = std::ceil(x1) + 1 - p.ox;
  p.h = std::ceil(y1) + 1 - p.oy;
  return p;
}

// The part (x, y, w, h) of a placed drawing's image, from the box's corner.
// librsvg leaves the cairo_t it draws on with unbalanced states when an
// element has group opacity, so it only ever gets a cairo_t of its own.
SurfacePtr renderPart(const CharacterDef& def, const Placed& p, double x, double y, int w, int h) {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_t* c2 = cairo_create(s.get());
  cairo_matrix_t r = p.r;
  r.x0 -= p.ox + x;
  r.y0 -= p.oy + y;
  cairo_set_matrix(c2, &r);
  renderSvg(c2, def);
  cairo_destroy(c2);
  return s;
}

const CachedImage* cachedImage(Movie& movie, const CharacterDef& def, DrawingNative& dn, const Placed& p) {
  ImageCaches& caches = cachesOf(movie);
  if (!dn.caches) dn.caches = renderOf(movie).images;
  const uint64_t frame = caches.frame;
  const Key& key = p.key;
  for (auto& e : dn.cache)
    if (e.key == key) {
      e.lastUse = frame;
      return &e;
    }
  // Only objects that stand still for two frames earn an image.
  bool seen = std::find(dn.seen.begin(), dn.seen.end(), std::make_pair(key, frame - 1)) != dn.seen.end();
  if (!seen) {
    auto it = std::find_if(dn.seen.begin(), dn.seen.end(), [&](auto& s) { return s.first == key; });
    if (it != dn.seen.end()) it->second = frame;
    else {
      if (dn.seen.size() >= 16) dn.seen.erase(dn.seen.begin());
      dn.seen.push_back({key, frame});
    }
    return nullptr;
  }
  // One tile at most: the image is then the very one drawn without it.
  if (!(p.w > 0 && p.h > 0 && p.w <= kTile && p.h <= kTile && p.w * p.h <= 4e6 && std::fabs(p.ox) < 1e9 &&
        std::fabs(p.oy) < 1e9))
    return nullptr;
  int w = int(p.w), h = int(p.h);
  size_t bytes = size_t(w) * size_t(h) * 4;
  dropStale(dn, frame);
  if (dn.cache.size() >= kMaxPerDrawing) {
    size_t lru = 0;
    for (size_t i = 1; i < dn.cache.size(); ++i)
      if (dn.cache[i].lastUse < dn.cache[lru].lastUse) lru = i;
    dropEntry(dn, lru);
  }
  if (caches.bytes + bytes > kCacheBudget) return nullptr;
  SurfacePtr s = renderPart(def, p, 0, 0, w, h);
  if (!s) return nullptr;
  if (!dn.holdsImages()) caches.drawings.push_back(&dn);
  caches.bytes += imageBytes(s.get());
  dn.cache.push_back({key, std::move(s), int(p.ox), int(p.oy), frame});
  return &dn.cache.back();
}

// Drawn through images of a tile at most, laid from the box's corner, those
// the clip reaches only: each pixel comes out the same whatever the clip,
// and as a cached image has it. Tiles are counted in whole numbers over the
// clip, so their number is the clip's, however far the box reaches.
void drawThroughTiles(cairo_t* cr, const CharacterDef& def, const Placed& p, double alpha) {
  // Past this, a box's corner on the device is no longer a whole pixel.
  constexpr double kFar = 1e15;
  const double bx = double(p.ix) + p.ox, by = double(p.iy) + p.oy;
  if (!(std::fabs(bx) < kFar && std::fabs(by) < kFar && p.w < kFar && p.h < kFar)) return;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  // The clip from the box's corner, in tiles.
  auto tile = [](double v) { return saturate<int64_t>(std::floor(v / kTile)); };
  const int64_t tx0 = tile(std::max(0.0, std::floor(cx0 - bx))), ty0 = tile(std::max(0.0, std::floor(cy0 - by)));
  const double x1 = std::min(p.w, std::ceil(cx1 - bx)), y1 = std::min(p.h, std::ceil(cy1 - by));
  for (int64_t ty = ty0; double(ty) * kTile < y1; ++ty)
    for (int64_t tx = tx0; double(tx) * kTile < x1; ++tx) {
      const double x = double(tx) * kTile, y = double(ty) * kTile;
      SurfacePtr s = renderPart(def, p, x, y, int(std::min<double>(kTile, p.w - x)), int(std::min<double>(kTile, p.h - y)));
      if (!s) continue;
      cairo_set_source_surface(cr, s.get(), bx + x, by + y);
      paint(cr, alpha);
    }
  cairo_restore(cr);
}

void drawDrawing(Ctx& ctx, const CharacterDef& def, double alpha) {
  DrawingNative* dn = drawingOf(def);
  if (!dn || !dn->svg) return;
  cairo_t* cr = ctx.cr;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Far beyond any surface: nothing of it shows.
  if (!(std::fabs(m.x0) < 1e9 && std::fabs(m.y0) < 1e9)) return;
  Placed p = place(def, m);
  bool axis = (nearZero(m.yx) && nearZero(m.xy)) || (nearZero(m.xx) && nearZero(m.yy));
  if (axis) {
    if (const CachedImage* e = cachedImage(*ctx.movie, def, *dn, p)) {
      cairo_save(cr);
      cairo_identity_matrix(cr);
      cairo_set_source_surface(cr, e->surface.get(), double(p.ix + e->ox), double(p.iy + e->oy));
      paint(cr, alpha);
      cairo_restore(cr);
      return;
    }
  }
  drawThroughTiles(cr, def, p, alpha);
}

void dropPictureImage(PictureNative& pn, size_t i) {
  pn.caches->pictureBytes -= pn.images[i].bytes();
  pn.images.erase(pn.images.begin() + static_cast<long>(i));
  if (pn.images.empty()) pn.caches->pictures.remove(&pn);
}

// Keeps an image of a picture within the budgets, the least recently used of
// the movie's going first; nullptr when it alone is past the budget.
const PictureImage* keepPictureImage(Movie& movie, PictureNative& pn, PictureImage& img) {
  ImageCaches& caches = cachesOf(movie);
  if (!pn.caches) pn.caches = renderOf(movie).images;
  size_t bytes = img.bytes();
  if (bytes > kPictureBudget) return nullptr;
  auto lru = [](const PictureNative& p) {
    size_t at = 0;
    for (size_t i = 1; i < p.images.size(); ++i)
      if (p.images[i].lastUse < p.images[at].lastUse) at = i;
    return at;
  };
  if (pn.images.size() >= kImagesPerPicture) dropPictureImage(pn, lru(pn));
  while (caches.pictureBytes + bytes > kPictureBudget && !caches.pictures.empty()) {
    PictureNative* oldest = nullptr;
    size_t at = 0;
    for (PictureNative* p : caches.pictures) {
      size_t i = lru(*p);
      if (!oldest || p->images[i].lastUse < oldest->images[at].lastUse) oldest = p, at = i;
    }
    dropPictureImage(*oldest, at);
  }
  if (pn.images.empty()) caches.pictures.push_back(&pn);
  caches.pictureBytes += bytes;
  img.lastUse = caches.frame;
  pn.images.push_back(std::move(img));
  return &pn.images.back();
}

// The part [k0, k0 + kn) of a picture's side, at `at` and `n` long on the
// device, that is kept: all of it when it fits the visible span, else the
// part visible.
void keptSpan(double at, double n, double v0, double v1, double& k0, double& kn) {
  if (n <= v1 - v0) {
    k0 = 0, kn = n;
  } else {
    double a = std::max(at, v0), b = std::min(at + n, v1);
    k0 = a - at, kn = b - a;
  }
}

void drawBitmap(Ctx& ctx, const CharacterDef& def, double alpha) {
  auto it = ctx.movie->pictures.find(def.picture);
  if (it == ctx.movie->pictures.end()) return;
  PictureNative* pn = pictureOf(it->second);
  if (!pn || pn->encoded.empty()) return;
  cairo_t* cr = ctx.cr;
  const Rect& b = def.bounds;
  const Area& v = ctx.visible;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const uint64_t frame = cachesOf(*ctx.movie).frame;
  if (nearZero(m.yx) && nearZero(m.xy) && m.xx > 0 && m.yy > 0) {
    // Upright: decoded once for the device size, then copied at whole pixels.
    double X0 = m.xx * b.x + m.x0, Y0 = m.yy * b.y + m.y0;
    double rx0 = std::round(X0), ry0 = std::round(Y0);
    double rw = std::round(X0 + m.xx * b.w) - rx0, rh = std::round(Y0 + m.yy * b.h) - ry0;
    if (!(rw >= 1 && rh >= 1 && rx0 < v.x1 && ry0 < v.y1 && rx0 + rw > v.x0 && ry0 + rh > v.y0)) return;
    double kx, ky, kw, kh;
    keptSpan(rx0, rw, v.x0, v.x1, kx, kw);
    keptSpan(ry0, rh, v.y0, v.y1, ky, kh);
    if (!(kw >= 1 && kh >= 1)) return;
    const PictureImage* img = nullptr;
    for (auto& e : pn->images)
      if (e.upright && e.w == rw && e.h == rh && e.x == kx && e.y == ky) {
        e.lastUse = frame;
        img = &e;
      }
    PictureImage made;
    if (!img) {
      // Twice the size, then a good filter down: the decoder's own scaling is coarse.
      SurfacePtr big = decodePicture(*pn, saturate<int>(2 * rw), saturate<int>(2 * rh));
      ++cachesOf(*ctx.movie).decodes;
      if (!big) return;
      int sw = cairo_image_surface_get_width(big.get()), sh = cairo_image_surface_get_height(big.get());
      made = {true, rw, rh, kx, ky, 0, SurfacePtr(cairo_image_surface_create(
                                            pn->opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, int(kw), int(kh))),
              frame};
      if (cairo_surface_status(made.surface.get()) != CAIRO_STATUS_SUCCESS) return;
      cairo_t* c2 = cairo_create(made.surface.get());
      cairo_translate(c2, -kx, -ky);
      cairo_scale(c2, rw / sw, rh / sh);
      cairo_set_source_surface(c2, big.get(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(c2), CAIRO_FILTER_GOOD);
      cairo_pattern_set_extend(cairo_get_source(c2), CAIRO_EXTEND_PAD);
      cairo_set_operator(c2, CAIRO_OPERATOR_SOURCE);
      cairo_paint(c2);
      cairo_destroy(c2);
      big.reset();
      img = keepPictureImage(*ctx.movie, *pn, made);
      if (!img) img = &made;  // past the budget: drawn this once
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, img->surface.get(), rx0 + kx, ry0 + ky);
    cairo_rectangle(cr, rx0 + kx, ry0 + ky, kw, kh);
    cairo_clip(cr);
    paint(cr, alpha);
    cairo_restore(cr);
    return;
  }
  const double scale = std::max(2.0, ctx.scale);
  const PictureImage* img = nullptr;
  for (auto& e : pn->images)
    if (!e.upright && e.scale == scale) {
      e.lastUse = frame;
      img = &e;
    }
  PictureImage made;
  if (!img) {
    // No larger than four times the visible area: a filter down from twice the size.
    double cap = std::max(1.0, 4 * (v.x1 - v.x0) * (v.y1 - v.y0));
    made.upright = false;
    made.scale = scale;
    made.surface = decodePicture(*pn, 0, 0, ctx.movie, scale, cap);
    ++cachesOf(*ctx.movie).decodes;
    if (!made.surface) return;
    img = keepPictureImage(*ctx.movie, *pn, made);
    if (!img) img = &made;
  }
  cairo_surface_t* src = img->surface.get();
  int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  cairo_save(cr);
  cairo_rectangle(cr, b.x, b.y, b.w, b.h);
  cairo_clip(cr);
  cairo_translate(cr, b.x, b.y);
  cairo_scale(cr, b.w / sw, b.h / sh);
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  paint(cr, alpha);
  cairo_restore(cr);
}

// A mask that is one plain rectangle clips by its path; anything else masks
// through an alpha image of itself.
bool rectMaskPath(cairo_t* cr, const DisplayObject& mask) {
  const DisplayObject* o = &mask;
  cairo_matrix_t cm;
  cairo_save(cr);
  for (;;) {
    if (!toCairo(o->matrix(), cm)) {
      cairo_restore(cr);
      cairo_new_path(cr);
      cairo_rectangle(cr, 0, 0, 0, 0);  // nothing shows through a collapsed mask
      return true;
    }
    cairo_transform(cr, &cm);
    auto* c = dynamic_cast<const DisplayObjectContainer*>(o);
    if (!c) break;
    if (c->children().size() != 1 || c->children()[0]->clipDepth() > 0) {
      cairo_restore(cr);
      return false;
    }
    o = c->children()[0].get();
  }
  bool ok = o->def() && o->def()->kind == CharKind::Rect && !dynamic_cast<const SimpleButton*>(o);
  if (ok) {
    const Rect& b = o->def()->bounds;
    // Corners far larger than any target are left square: their arcs
    // would cost in proportion to their size.
    cairo_get_matrix(cr, &cm);
    double x0, y0, x1, y1;
    deviceBox(b, cm, x0, y0, x1, y1);
    bool huge = !(x1 - x0 <= kMaxShapeSide && y1 - y0 <= kMaxShapeSide);
    roundedRectPath(cr, b.x, b.y, b.w, b.h, huge ? 0 : o->def()->radius);
  }
  cairo_restore(cr);
  return ok;
}

// What a mask's groups may hold at once, over all the masks being drawn
// within each other: each level holds its content (4 bytes a pixel) and then
// its shape (1 byte) over the mask's box within what the stage shows.
constexpr double kMaskImageBudget = 64.0 * (1 << 20);

// The device box, in whole pixels, that an object shown as a mask's shape
// may cover: its pieces' boxes and what antialiasing adds.
class ShapeBox {
 public:
  ShapeBox(DisplayObject& mask, const cairo_matrix_t& at) {
    Walk<ShapeBox> walk(*this, at);
    walk.shape(mask, at);
  }
  bool empty() const { return !(x0 < x1 && y0 < y1); }
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;

  bool enter(DisplayObject&, const cairo_matrix_t&, const cairo_matrix_t&) { return true; }
  void leave(DisplayObject&) {}
  template <class Body>
  void group(DisplayObject&, double, Body body) {
    body();
  }
  // What a mask within the shape covers shows only within its own shape.
  template <class Shape, class Content>
  void mask(DisplayObject&, const cairo_matrix_t&, Shape shape, Content) {
    shape();
  }
  void text(TextField& t, const cairo_matrix_t&, const cairo_matrix_t& m, double, bool) { add(t.def()->bounds, m); }
  void leaf(DisplayObject&, const CharacterDef& d, const cairo_matrix_t&, const cairo_matrix_t& m, double, bool) {
    add(inkBounds(d), m);
  }

 private:
  void add(const Rect& r, const cairo_matrix_t& m) {
    constexpr double kSpill = 2;
    double a, b, c, d;
    deviceBox(r, m, a, b, c, d);
    if (!(a <= c && b <= d)) a = b = -INFINITY, c = d = INFINITY;  // NaN: anywhere
    x0 = std::min(x0, std::floor(a - kSpill)), y0 = std::min(y0, std::floor(b - kSpill));
    x1 = std::max(x1, std::ceil(c + kSpill)), y1 = std::max(y1, std::ceil(d + kSpill));
  }
};

// Draws what the walk shows. An object that leaves the context in an error
// state stops the drawing and is named, so that the stage can be drawn again
// without it: Cairo keeps an error for good, and draws nothing after it.
class Drawer {
 public:
  Drawer(Ctx& ctx, const std::vector<const DisplayObject*>& skip) : ctx_(ctx), skip_(skip) {}

  // The object that failed, or null.
  const DisplayObject* draw(const std::vector<DisplayObjectPtr>& kids, const cairo_matrix_t& root) {
    Walk<Drawer> walk(*this, root);
    walk_ = &walk;
    walk.stage(kids);
    walk_ = nullptr;
    return failed_;
  }

  bool enter(DisplayObject& o, const cairo_matrix_t& local, const cairo_matrix_t&) {
    if (failed_ || std::find(skip_.begin(), skip_.end(), &o) != skip_.end()) return false;
    cairo_save(ctx_.cr);
    cairo_transform(ctx_.cr, &local);
    return true;
  }
  void leave(DisplayObject& o) {
    cairo_restore(ctx_.cr);
    if (&o == failAfterDrawing) {
      cairo_matrix_t none{};
      cairo_transform(ctx_.cr, &none);
    }
    check(o);
  }

  template <class Body>
  void group(DisplayObject&, double alpha, Body body) {
    cairo_t* cr = ctx_.cr;
    cairo_push_group(cr);
    body();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }

  template <class Shape, class Content>
  void mask(DisplayObject& mask, const cairo_matrix_t& at, Shape shape, Content content) {
    cairo_t* cr = ctx_.cr;
    cairo_new_path(cr);
    if (rectMaskPath(cr, mask)) {
      cairo_save(cr);
      cairo_clip(cr);
      content();
      cairo_restore(cr);
      return;
    }
    // The groups cover the shape's box within what the stage shows, not the
    // whole target; past the budget what the mask covers is not drawn.
    ShapeBox box(mask, at);
    const Area& v = ctx_.visible;
    double x0 = std::max(box.x0, v.x0), y0 = std::max(box.y0, v.y0);
    double x1 = std::min(box.x1, v.x1), y1 = std::min(box.y1, v.y1);
    if (!(x0 < x1 && y0 < y1)) return;
    double bytes = 5 * (x1 - x0) * (y1 - y0);
    if (maskBytes_ + bytes > kMaskImageBudget) return;
    maskBytes_ += bytes;
    cairo_save(cr);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_restore(cr);  // the path stays, in device space
    cairo_clip(cr);
    cairo_push_group(cr);
    content();
    cairo_pattern_t* inside = cairo_pop_group(cr);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    shape();
    cairo_pattern_t* outline = cairo_pop_group(cr);
    cairo_set_source(cr, inside);
    cairo_mask(cr, outline);
    cairo_pattern_destroy(outline);
    cairo_pattern_destroy(inside);
    cairo_restore(cr);
    maskBytes_ -= bytes;
    check(mask);
  }

  // A piece wholly outside the clip is skipped before any call to the
  // libraries.
  // The font library refuses glyphs past 65,535 pixels: a text whose size
  // on the device reaches half that is not drawn.
  void text(TextField& t, const cairo_matrix_t& local, const cairo_matrix_t& m, double alpha, bool over) {
    constexpr double kMaxTextSize = 32768;
    const double stretch = std::sqrt(m.xx * m.xx + m.yx * m.yx + m.xy * m.xy + m.yy * m.yy);
    if (!(t.def()->style.size * stretch < kMaxTextSize)) return;
    if (!reachesClip(t.def()->bounds, m) || !enter(t, local, m)) return;
    drawText(ctx_.cr, t, alpha, over);
    leave(t);
  }

  // Curves past kMaxShapeSide on the device cost the libraries time in
  // proportion to their size: drawings and rectangles that large are not
  // drawn (a text that large is drawn as outlines, which fail at once).
  void leaf(DisplayObject& o, const CharacterDef& d, const cairo_matrix_t& local, const cairo_matrix_t& m,
            double alpha, bool) {
    const double most = d.kind == CharKind::Bitmap ? INFINITY : kMaxShapeSide;
    if (!reachesClip(inkBounds(d), m, most) || !enter(o, local, m)) return;
    ctx_.maskMode = walk_->maskMode();
    switch (d.kind) {
      case CharKind::Drawing: drawDrawing(ctx_, d, alpha); break;
      case CharKind::Rect: drawRect(ctx_, d, alpha); break;
      default: drawBitmap(ctx_, d, alpha); break;
    }
    leave(o);
  }

 private:
  // Whether a box drawn through m, grown by what antialiasing and placing
  // at whole pixels add, reaches the clip: what lies wholly outside costs no
  // drawing.
  bool reachesClip(const Rect& b, const cairo_matrix_t& m, double most = INFINITY) const {
    constexpr double kSpill = 2;
    double x0, y0, x1, y1;
    deviceBox(b, m, x0, y0, x1, y1);
    if (!(x1 - x0 <= most && y1 - y0 <= most)) return false;
    return x1 + kSpill > ctx_.clipX0 && x0 - kSpill < ctx_.clipX1 && y1 + kSpill > ctx_.clipY0 &&
           y0 - kSpill < ctx_.clipY1;
  }

  void check(const DisplayObject& o) {
    if (!failed_ && cairo_status(ctx_.cr) != CAIRO_STATUS_SUCCESS) failed_ = &o;
  }

  Ctx& ctx_;
  const std::vector<const DisplayObject*>& skip_;
  Walk<Drawer>* walk_ = nullptr;
  const DisplayObject* failed_ = nullptr;
  double maskBytes_ = 0;
};

}  // namespace

MovieRender& renderOf(Movie& m) {
  if (!m.renderCaches) m.renderCaches = std::make_shared<MovieRender>();
  return *static_cast<MovieRender*>(m.renderCaches.get());
}

Fonts& fontsOf(Movie& m) {
  MovieRender& r = renderOf(m);
  if (!r.fonts) r.fonts = std::make_unique<Fonts>();
  return *r.fonts;
}

void forgetCache(DrawingNative& dn) {
  while (!dn.cache.empty()) dropEntry(dn, dn.cache.size() - 1);
  dropMask(dn);
}

size_t HitMask::bytes() const {
  return imageBytes(surface.get());
}

const HitMask* hitMaskOf(DrawingNative& dn, const CharacterDef& def) {
  if (!dn.caches || !dn.svg || dn.svg->scaleBound) return nullptr;
  HitMask& m = dn.mask;
  if (m.surface) {
    m.lastUse = dn.caches->frame;
    return &m;
  }
  // Finer than a unit where it fits: its pixels catch what the one-unit
  // render does. The margin holds a point's neighbourhood at the box's edge.
  const Rect& b = def.bounds;
  double scale = std::min(kMaskScale, std::sqrt(kMaskPixels / std::max(1.0, b.w * b.h)));
  scale = std::min({scale, kMaskSide / std::max(1.0, b.w), kMaskSide / std::max(1.0, b.h)});
  int w = saturate<int>(std::ceil(b.w * scale)) + 2 * kMaskMargin;
  int h = saturate<int>(std::ceil(b.h * scale)) + 2 * kMaskMargin;
  if (w <= 0 || h <= 0) return nullptr;
  size_t bytes = size_t(cairo_format_stride_for_width(CAIRO_FORMAT_A8, w)) * size_t(h);
  if (dn.caches->bytes + bytes > kCacheBudget) return nullptr;
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  double x = b.x - kMaskMargin / scale, y = b.y - kMaskMargin / scale;
  cairo_t* cr = cairo_create(s.get());
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -x, -y);
  renderSvg(cr, def);
  cairo_destroy(cr);
  cairo_surface_flush(s.get());
  if (!dn.holdsImages()) dn.caches->drawings.push_back(&dn);
  m = HitMask{std::move(s), x, y, scale, dn.caches->frame};
  dn.caches->bytes += m.bytes();
  return &m;
}

void forgetImages(PictureNative& pn) {
  while (!pn.images.empty()) dropPictureImage(pn, pn.images.size() - 1);
}

}  // namespace render

void dropDrawnImages(Player& p) {
  using namespace render;
  auto all = cachesOf(p.movie()).drawings;
  for (DrawingNative* dn : all) forgetCache(*dn);
  auto pictures = cachesOf(p.movie()).pictures;
  for (PictureNative* pn : pictures) forgetImages(*pn);
}

uint64_t decodedPictures(Player& p) { return render::cachesOf(p.movie()).decodes; }

void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius) {
  double r = std::min({radius, w / 2, h / 2});
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  constexpr double kHalfPi = 1.57079632679489661923;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kHalfPi, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kHalfPi);
  cairo_arc(cr, x + r, y + h - r, r, kHalfPi, 2 * kHalfPi);
  cairo_arc(cr, x + r, y + r, r, 2 * kHalfPi, 3 * kHalfPi);
  cairo_close_path(cr);
}

namespace render {
namespace {

// Objects that may fail in one drawing before the rest is drawn as it stands.
constexpr size_t kMaxFailedObjects = 8;

// Where a drawing on a context takes place: its target, transform,
// operator and clip, taken before it draws, since a context in an error
// state answers nothing.
class Place {
 public:
  explicit Place(cairo_t* cr)
      : target_(cairo_get_group_target(cr)), op_(cairo_get_operator(cr)), clip_(cairo_copy_clip_rectangle_list(cr)) {
    cairo_get_matrix(cr, &m_);
  }
  ~Place() { cairo_rectangle_list_destroy(clip_); }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  // A fresh context there; null where the clip is no list of rectangles.
  cairo_t* context() const {
    if (clip_->status != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_t* cr = cairo_create(target_);
    cairo_set_matrix(cr, &m_);
    for (int i = 0; i < clip_->num_rectangles; ++i) {
      const cairo_rectangle_t& r = clip_->rectangles[i];
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
    cairo_set_operator(cr, op_);
    return cr;
  }

 private:
  cairo_surface_t* target_;
  cairo_operator_t op_;
  cairo_rectangle_list_t* clip_;
  cairo_matrix_t m_;
};

// The background, then the display list but the objects skipped; the object
// that left cr in an error state, if one did.
const DisplayObject* drawStage(cairo_t* cr, Player& p, double scale, const std::vector<const DisplayObject*>& skip) {
  Movie& m = p.movie();
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  cairo_rectangle(cr, 0, 0, m.width, m.height);
  cairo_set_source_rgb(cr, m.background.r / 255.0, m.background.g / 255.0, m.background.b / 255.0);
  cairo_fill(cr);
  Ctx ctx{cr, &m, scale, {}};
  // What the stage can show: its box on the device, within the target. Not
  // the clip, which moves with what changed.
  cairo_matrix_t base;
  cairo_get_matrix(cr, &base);
  deviceBox(Rect{0, 0, double(m.width), double(m.height)}, base, ctx.visible.x0, ctx.visible.y0, ctx.visible.x1,
            ctx.visible.y1);
  if (cairo_surface_t* target = cairo_get_target(cr); cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
    ctx.visible.x0 = std::max(ctx.visible.x0, 0.0), ctx.visible.y0 = std::max(ctx.visible.y0, 0.0);
    ctx.visible.x1 = std::min(ctx.visible.x1, double(cairo_image_surface_get_width(target)));
    ctx.visible.y1 = std::min(ctx.visible.y1, double(cairo_image_surface_get_height(target)));
  }
  // Whole pixels: an edge pixel the stage covers in part shows too.
  ctx.visible = {std::floor(ctx.visible.x0), std::floor(ctx.visible.y0), std::ceil(ctx.visible.x1),
                 std::ceil(ctx.visible.y1)};
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_clip_extents(cr, &ctx.clipX0, &ctx.clipY0, &ctx.clipX1, &ctx.clipY1);
  cairo_restore(cr);
  const DisplayObject* failed = Drawer(ctx, skip).draw(p.stage().children(), base);
  cairo_restore(cr);
  return failed;
}

}  // namespace
}  // namespace render

void renderStage(cairo_t* cr, Player& p, double scale) {
  using namespace render;
  ImageCaches& caches = cachesOf(p.movie());
  if (++caches.frame % 24 == 0) sweepStale(caches);
  // Drawn again without an object that failed, on a fresh context (cr
  // stays in its error state): the background covers what the failed
  // drawing left.
  Place place(cr);
  std::vector<const DisplayObject*> skip;
  const DisplayObject* failed = drawStage(cr, p, scale, skip);
  while (failed && skip.size() < kMaxFailedObjects) {
    skip.push_back(failed);
    cairo_t* fresh = place.context();
    if (!fresh) break;
    failed = drawStage(fresh, p, scale, skip);
    cairo_destroy(fresh);
  }
}

bool writeStagePng(Player& p, const std::string& file, double scale, std::string& err) {
  if (!(scale >= kMinShotScale && scale <= kMaxShotScale)) {
    err = "bad scale";
    return false;
  }
  double w = std::max(1.0, std::round(p.movie().width * scale));
  double h = std::max(1.0, std::round(p.movie().height * scale));
  if (w > kMaxShotSide || h > kMaxShotSide) {
    err = "the image would be " + std::to_string(int64_t(w)) + " x " + std::to_string(int64_t(h)) +
          " pixels, more than " + std::to_string(kMaxShotSide) + " a side";
    return false;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w), int(h));
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    err = cairo_status_to_string(cairo_surface_status(s));
    cairo_surface_destroy(s);
    return false;
  }
  cairo_t* cr = cairo_create(s);
  renderStage(cr, p, scale);
  cairo_destroy(cr);
  cairo_status_t st = cairo_surface_write_to_png(s, file.c_str());
  cairo_surface_destroy(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    err = file + ": " + cairo_status_to_string(st);
    return false;
  }
  return true;
}

}  // namespace player
