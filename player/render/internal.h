#pragma once
// Shared between the renderer's parts: the loaded forms of drawings and
// pictures, with the caches kept next to them, and the text layouts.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "player/display.h"

namespace player::render {

// A number of pixels, Pango units or cache steps from a double: out of range
// it saturates and NaN gives 0, where a plain cast would be undefined.
template <class Int>
Int saturate(double v) {
  static_assert(std::numeric_limits<Int>::is_signed);
  constexpr double lo = double(std::numeric_limits<Int>::min());
  // The largest double below 2^bits: max() itself rounds up past the range.
  constexpr double hi = -lo - double(std::numeric_limits<Int>::max() > (1ll << 53) ? 1024 : 1);
  if (std::isnan(v)) return 0;
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// Owning handles for the C libraries' objects: each frees its object once,
// and none can be copied.
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceFree>;
struct GObjectFree {
  void operator()(gpointer o) const { g_object_unref(o); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectFree>;
struct FcConfigFree {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};

// A movie's fonts: a font configuration of its own, so its texts see its
// fonts only, never another movie's or the system's.
class Fonts {
 public:
  Fonts();
  PangoFontMap* map() const { return map_.get(); }
  PangoContext* context() const { return context_.get(); }
  // Registers a font file once, from its bytes as read; throws LoadError
  // naming `path` when refused.
  void add(const std::string& path, const std::string& bytes);

 private:
  std::unique_ptr<FcConfig, FcConfigFree> config_;
  GObjectPtr<PangoFontMap> map_;
  GObjectPtr<PangoContext> context_;
  std::set<std::string> added_;
};

// The bytes an image surface holds.
inline size_t imageBytes(cairo_surface_t* s) {
  return size_t(cairo_image_surface_get_stride(s)) * size_t(cairo_image_surface_get_height(s));
}

// The extents of a rectangle drawn through m: its four corners'.
void deviceBox(const Rect& b, const cairo_matrix_t& m, double& x0, double& y0, double& x1, double& y1);

// What a definition may draw on in its own space: its bounds, and half an
// outline beyond them.
inline Rect inkBounds(const CharacterDef& d) {
  if (!d.stroke) return d.bounds;
  double half = std::fabs(d.strokeWidth) / 2;
  return {d.bounds.x - half, d.bounds.y - half, d.bounds.w + 2 * half, d.bounds.h + 2 * half};
}

// A device-space transform reduced to a cache key.
struct Key {
  int64_t a, b, c, d, fx, fy;
  bool operator==(const Key&) const = default;
};

// A drawing rendered once at a device transform, blitted at whole pixels.
struct CachedImage {
  Key key;
  SurfacePtr surface;
  int ox = 0, oy = 0;  // device offset of the image from the whole part of the translation
  uint64_t lastUse = 0;
};

// The images kept for one movie's drawings and pictures, each kind under a
// budget of its own (render.cpp: kCacheBudget, kPictureBudget).
struct DrawingNative;
struct PictureNative;
struct ImageCaches {
  uint64_t frame = 1;  // frames drawn of the movie: images not used lately go
  size_t bytes = 0;    // the drawings'
  std::list<DrawingNative*> drawings;  // those holding images or hit masks
  uint64_t hitRenders = 0;             // hit tests answered by rendering the drawing
  size_t pictureBytes = 0;
  std::list<PictureNative*> pictures;  // those holding images
  uint64_t decodes = 0;                // pictures decoded so far
};

// A drawing file as parsed, once per movie: the drawings naming it share it,
// whatever boxes they are drawn into.
struct SvgDocument {
  GObjectPtr<RsvgHandle> handle;
  // It may hold what looks different at another scale than as drawn (filters,
  // patterns, text, aliased edges, strokes of a fixed width on the device):
  // its hit tests always render it.
  bool scaleBound = false;
};

// A drawing's coverage over its box and a margin, at `scale` pixels a unit,
// from the corner (x, y) of its own space: hit tests answer from it where a
// point's neighbourhood is wholly covered or wholly empty.
struct HitMask {
  SurfacePtr surface;  // A8; none until asked for, or past the budget
  double x = 0, y = 0, scale = 0;
  uint64_t lastUse = 0;
  size_t bytes() const;
};

// The answers of hit tests that rendered the drawing, by the exact point in
// its own space: a pointer resting on an edge asks the same points tick
// after tick, and a drawing of many shapes costs milliseconds a render.
struct HitAnswers {
  static constexpr size_t kMost = 64;
  struct Answer {
    double x, y;
    bool hit;
  };
  Rect bounds;  // the box they were rendered into
  std::vector<Answer> answers;
  size_t next = 0;  // the oldest, replaced once full
};

struct DrawingNative {
  std::shared_ptr<const SvgDocument> svg;
  std::shared_ptr<ImageCaches> caches;  // the movie's: set at load, or once it holds images
  std::vector<CachedImage> cache;
  std::vector<std::pair<Key, uint64_t>> seen;  // keys asked for lately, with the frame
  HitMask mask;
  HitAnswers hits;
  bool holdsImages() const { return !cache.empty() || mask.surface; }
  ~DrawingNative();
};

// A picture as drawn on the device: upright, resampled to its whole size
// there (w x h), of which only the part at (x, y) that the stage can show is
// kept; or, for turned and sheared draws, decoded for a device scale.
struct PictureImage {
  bool upright = true;
  double w = 0, h = 0, x = 0, y = 0;  // upright: the key
  double scale = 0;                   // turned: the key
  SurfacePtr surface;
  uint64_t lastUse = 0;
  size_t bytes() const;
};

// Pictures stay encoded until drawn, and are then decoded straight to the
// size they are shown at: the large backdrops would otherwise hold several
// megabytes each at sizes never shown. A few sizes are kept, so a picture
// shown at two sizes is not decoded at every frame.
struct PictureNative {
  std::string encoded;
  int id = 0;
  bool opaque = true;
  std::shared_ptr<ImageCaches> caches;  // the movie's, once it holds images
  std::vector<PictureImage> images;
  ~PictureNative();
};

// A text laid out for its definition (text.cpp).
struct TextLayout;
// The layouts in use, by definition and text buffer: every field showing one
// definition's text unchanged holds the same layout, however many there are.
// Each layout holds its buffer, so a live entry's key names no other text.
struct TextLayouts {
  std::map<std::pair<const CharacterDef*, const std::string*>, std::weak_ptr<TextLayout>> byText;
  size_t sweepAt = 64;  // entries past which those no field holds are dropped
};

// What the drawer keeps for one movie (in Movie::renderCaches), made on first
// use: the budget of its images, its fonts, its texts' layouts, and its
// drawing files as parsed.
// All of a movie's pictures together: each is decoded whole at load, so a
// folder of many large pictures of a few KB each would load for minutes.
constexpr double kMaxMoviePicturePixels = 64.0 * 1024 * 1024;

struct MovieRender {
  std::shared_ptr<ImageCaches> images = std::make_shared<ImageCaches>();
  std::unique_ptr<Fonts> fonts;
  TextLayouts layouts;
  std::map<std::string, std::shared_ptr<const SvgDocument>> svgs;  // by the file's real path
  double picturePixelsLeft = kMaxMoviePicturePixels;  // what the pictures still to load may hold
};
MovieRender& renderOf(Movie& m);
Fonts& fontsOf(Movie& m);

inline DrawingNative* drawingOf(const CharacterDef& d) { return static_cast<DrawingNative*>(d.native.get()); }
inline PictureNative* pictureOf(const PictureDef& p) { return static_cast<PictureNative*>(p.native.get()); }
// Decodes the picture to fit within maxW x maxH; with 0, 0: to the largest
// size `movie` shows it at for a device scale of `scale` (2 at least), and at
// most maxPixels.
SurfacePtr decodePicture(const PictureNative& pn, int maxW, int maxH, const Movie* movie = nullptr,
                         double scale = 2, double maxPixels = 0);

// Renders the SVG with its viewBox mapped onto its bounds in user space.
void renderSvg(cairo_t* cr, const CharacterDef& def);

// Text
// The field's layout in its own space (origin at the inner top-left corner
// of the box, after alignment offset dx); built on first use and reused while
// the text stays the same. nullptr for a field that belongs to no player.
PangoLayout* layoutFor(const TextField& tf, double& dx, bool& overflows);
void drawText(cairo_t* cr, TextField& tf, double alpha, bool over);

// The drawing rendered into one pixel centred on the point: whether any of
// it covers that pixel. The exact answer of a hit test on a drawing.
bool renderedHit(const CharacterDef& def, double x, double y);

// The drawing's hit mask, made on first use within the drawings' budget;
// nullptr where it cannot have one (no movie, scale-bound, past the budget).
const HitMask* hitMaskOf(DrawingNative& dn, const CharacterDef& def);

// For tests: the drawer leaves its context in an error state right after
// drawing this object, as a library failing within it would.
inline const DisplayObject* failAfterDrawing = nullptr;

// Drops a drawing's or a picture's kept images from the shared budget.
void forgetCache(DrawingNative& dn);
void forgetImages(PictureNative& pn);

}  // namespace player::render
