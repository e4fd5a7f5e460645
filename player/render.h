#pragma once
// Drawing the display list with Cairo, text with Pango, drawings with librsvg;
// hit areas are tested on the same geometry.

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

#include "player/display.h"

namespace player {

class Player;

// Draws the whole stage: the background colour, then the display list, at
// `scale` device pixels per stage pixel.
void renderStage(cairo_t* cr, Player& p, double scale);

// A box of whole device pixels.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// Draws the stage within the rectangles only, each pixel there as
// renderStage draws it on a fresh target; the rest is left as it was.
void renderStageRects(cairo_t* cr, Player& p, double scale, const std::vector<PixelRect>& rects);

// What the stage showed when last looked at: every object as drawn (its
// content, device transform, opacity, text, button state, place in the
// stacking order) with the device pixels it may touch. A window keeps one
// and draws and shows only what changed since its last drawing.
class StageDamage {
 public:
  StageDamage();
  ~StageDamage();
  StageDamage(const StageDamage&) = delete;
  StageDamage& operator=(const StageDamage&) = delete;

  // The rectangles of device pixels (at `scale`, within the stage's box)
  // that may differ from the last call's; the whole stage on the first call,
  // after forget() and when the scale changed. Empty when nothing changed.
  std::vector<PixelRect> collect(Player& p, double scale);
  // The next collect() gives the whole stage: what was drawn is gone.
  void forget();

 private:
  struct Shown;
  std::unique_ptr<Shown> shown_;
};

// Drops the images kept to draw faster (drawings and pictures at the sizes
// last drawn); each is made again when next drawn. For a change of drawing
// size, after which the old ones would only hold memory.
void dropDrawnImages(Player& p);

// How many times the movie's pictures have been decoded. Decoding leaves
// large freed buffers in the heap: a program that hands such memory back can
// do it when this moves.
uint64_t decodedPictures(Player& p);

// Whether the point (in the object's own coordinates) lies on the object's
// geometry as drawn, opacity ignored (a hit area drawn fully transparent still
// counts). Containers test their children.
bool hitTestObject(const DisplayObject& obj, double lx, double ly);

// The link address of the paragraph under a point of a text field, or "".
std::string linkAt(const TextField& tf, double lx, double ly);

// The scales a stage shot is taken at, and its largest side: they keep its
// image in memory bounds.
constexpr double kMinShotScale = 0.25, kMaxShotScale = 8;
constexpr int kMaxShotSide = 8192;

// Writes the stage as a PNG of (width x scale) by (height x scale) pixels.
// Returns false (with a message in err) for a scale outside the shot scales,
// an image larger than kMaxShotSide a side, or a file that cannot be written.
bool writeStagePng(Player& p, const std::string& file, double scale, std::string& err);

// A rectangle's path with its corners rounded to `radius` (at most half the
// shorter side; square corners at 0), as the movie's rectangles are drawn.
void roundedRectPath(cairo_t* cr, double x, double y, double w, double h, double radius);

// Draws the SVG file `rel` of the folder `dir` (opened beneath it) fitted
// into the box (x, y, w, h) of cr's user space, keeping its proportions;
// false when the file is missing, damaged, or would be refused as a drawing.
bool drawSvgFile(cairo_t* cr, const std::string& dir, const std::string& rel, double x, double y, double w, double h);

// Keeps the text library's own warnings (what it says of sizes it cannot lay
// out) off stderr. Once per process, at the program's start: it takes GLib's
// log writer, which can be set only once.
void quietTextLibrary();

// Loaders for the movie's files; each throws LoadError naming the file when
// it is missing, damaged or refused.
// Registers a font file with the movie's own font configuration, so its texts
// see only its fonts, never another movie's or the system's. A file with
// more than 4 faces or 16 named instances is refused.
void loadFontFile(Movie& movie, const std::string& path);
void loadFontFile(Movie& movie, const Movie::File& file);
// Decodes a picture into def.native.
void loadPictureFile(PictureDef& def, const std::string& path);
// The same for a picture of the movie: all its pictures together hold at
// most 64 megapixels.
void loadPictureFile(Movie& movie, PictureDef& def, const Movie::File& file);
// Parses an SVG drawing into def.native. Drawings are vector shapes: one that
// embeds a picture or data (or could, through references) is refused.
void loadDrawingFile(CharacterDef& def, const std::string& path);
// The same for a drawing of the movie: each file is read and parsed once per
// movie, and the drawings naming it share that, whatever their boxes.
void loadDrawingFile(Movie& movie, CharacterDef& def, const Movie::File& file);

}  // namespace player
