// Generates the movie's bitmaps: pictures OUTDIR
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rng.h"

using namespace assetgen;

namespace {

// Draws four bitmaps pixel by pixel into in-memory buffers and writes each into the output
// directory through gdk-pixbuf: a supersampled gear with alpha, a pale backdrop with glow and
// clouds, a wall of rounded stone blocks in mortar, and a veined slab with a raised edge. Each
// maker builds one Image from the noise helpers fbm and lattice, and the wall also uses
// SplitMix64, all seeded with fixed constants. main saves all four even when one fails, then exits
// 1 if any save failed.
constexpr double kPi = 3.14159265358979323846;

// Pixels are row-major with channels bytes each, zero-filled; at gives the first channel of (x,
// y), so callers keep x and y inside the image.
struct Image {
  int width, height, channels;
  std::vector<std::uint8_t> data;
  Image(int w, int h, int c) : width(w), height(h), channels(c), data(std::size_t(w) * h * c, 0) {}
  std::uint8_t* at(int x, int y) { return &data[(std::size_t(y) * width + x) * channels]; }
};

// Rounds to nearest before clamping: 255.6 becomes 256 and then 255, and -3.2 becomes 0.
std::uint8_t toByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// t is clamped, so x before e0 gives 0 and x past e1 gives 1; e0=0, e1=16, x=8 gives t=0.5 and so
// 0.5.
double smoothstep(double e0, double e1, double x) {
  const double t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}

bool save(const Image& img, const std::string& path, const char* type) {
  // The pixbuf wraps img's buffer with no destroy function, so img must outlive pb; rows have no
  // padding, and 4 channels means alpha.
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(img.data.data(), GDK_COLORSPACE_RGB, img.channels == 4, 8,
                                           img.width, img.height, img.width * img.channels,
                                           nullptr, nullptr);
  GError* err = nullptr;
  // JPEG files take a quality option and all other types a compression level; each option list
  // ends with nullptr.
  gboolean ok = std::string(type) == "jpeg"
                    ? gdk_pixbuf_save(pb, path.c_str(), type, &err, "quality", "85", nullptr)
                    : gdk_pixbuf_save(pb, path.c_str(), type, &err, "compression", "9", nullptr);
  if (!ok) {
    std::fprintf(stderr, "cannot save %s: %s\n", path.c_str(), err ? err->message : "?");
    if (err) g_error_free(err);
  }
  g_object_unref(pb);
  return ok;
}

// Preloader spinner: a grey gear with a hole, rotated by the player.
Image makeGear() {
  constexpr int kSize = 64, kSub = 8, kTeeth = 9;
  constexpr double kCenter = 32.0, kBody = 21.5, kTip = 29.0, kHole = 8.0;
  Image img(kSize, kSize, 4);
  // A point is in the gear when it lies outside the hole and within the body radius, or in the
  // ring out to kTip inside a tooth.
  auto inside = [](double x, double y) {
    const double dx = x - kCenter, dy = y - kCenter;
    const double r = std::hypot(dx, dy);
    if (r < kHole) return false;
    if (r <= kBody) return true;
    if (r > kTip) return false;
    // Teeth narrow towards the tip; angular half width shrinks with radius.
    const double step = 2.0 * kPi / kTeeth;
    // Adding pi/2 puts a tooth centre straight up, since y grows downward; adding 100 steps keeps
    // fmod's argument positive, so a is the signed angle from the nearest tooth centre, in
    // [-step/2, step/2).
    double a = std::atan2(dy, dx) + kPi / 2.0;
    a = std::fmod(a + 100.0 * step + step / 2.0, step) - step / 2.0;
    const double t = (r - kBody) / (kTip - kBody);
    // Divides an arc half-width by the radius to get radians: 4.6 px at the body and 3.0 px at the
    // tip, so at r=21.5 the limit is about 0.214 rad.
    const double halfWidth = (4.6 - 1.6 * t) / r;
    return std::fabs(a) <= halfWidth;
  };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      double cover = 0.0, shade = 0.0;
      // Each pixel takes 8x8 samples; cover counts the hits out of 64 and shade sums their grey
      // levels.
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const double px = x + (sx + 0.5) / kSub, py = y + (sy + 0.5) / kSub;
          if (!inside(px, py)) continue;
          const double dx = px - kCenter, dy = py - kCenter, r = std::hypot(dx, dy);
          // Light from the top left, plus a raised ring around the hole.
          double v = 150.0 - 22.0 * (dx + dy) / (kTip * 1.414);
          // The ring adds 28 at the hole's edge, falling to 0 at radius 11.
          if (r < kHole + 3.0) v += 28.0 * (1.0 - (r - kHole) / 3.0);
          if (r > kBody - 2.5 && r <= kBody) v -= 12.0;
          cover += 1.0;
          shade += v;
        }
      }
      auto* p = img.at(x, y);
      if (cover > 0.0) {
        const std::uint8_t g = toByte(shade / cover);
        p[0] = g;
        p[1] = g;
        p[2] = toByte(shade / cover + 4.0);
      }
      // A pixel with no hits stays fully transparent black; a partly covered pixel takes its share
      // of 255 as alpha.
      p[3] = toByte(255.0 * cover / (kSub * kSub));
    }
  }
  return img;
}

// Intro backdrop: near-white blue-grey with a soft glow and faint clouds.
Image makeIntroBackdrop() {
  constexpr int kW = 1206, kH = 1718;
  constexpr std::uint64_t kSeed = 0x34;
  Image img(kW, kH, 3);
  for (int y = 0; y < kH; ++y) {
    const double ty = double(y) / (kH - 1);
    for (int x = 0; x < kW; ++x) {
      const double tx = double(x) / (kW - 1);
      // The glow peaks at the middle column, 30% of the way down.
      const double glow = std::exp(-(((tx - 0.5) * (tx - 0.5)) / 0.18 + ((ty - 0.3) * (ty - 0.3)) / 0.12));
      const double cloud = fbm(x / 260.0, y / 260.0, 4, kSeed);
      const double fine = fbm(x / 45.0, y / 45.0, 2, kSeed + 7);
      const double l = 4.0 * glow + 5.0 * cloud + 1.5 * fine;
      auto* p = img.at(x, y);
      // Each channel fades with depth, blue the least, while l lifts all three alike.
      p[0] = toByte(240.0 - 18.0 * ty + l);
      p[1] = toByte(244.0 - 13.0 * ty + l);
      p[2] = toByte(248.0 - 8.0 * ty + l);
    }
  }
  return img;
}

struct Block {
  double x0, x1;
  double tone, warmth;
  std::uint64_t seed;
};

// Blocks tile the row left to right in increasing x, and each ends where the next begins.
struct Row {
  double y0, y1;
  std::vector<Block> blocks;
};

// Distance from a point inside a rounded rectangle to its border.
double insetDistance(double x, double y, double x0, double y0, double x1, double y1, double radius,
                     int* side) {
  // l, r, t and b are the distances to the four edges, and dx and dy the nearest horizontal and
  // vertical ones.
  const double l = x - x0, r = x1 - x, t = y - y0, b = y1 - y;
  const double dx = std::min(l, r), dy = std::min(t, b);
  // side: -1 for the lit (top/left) half, +1 for the shaded one.
  *side = (std::min(l, t) < std::min(r, b)) ? -1 : 1;
  // In a corner square the distance is measured to the rounding arc: radius 14 with dx=dy=4 gives
  // 14-hypot(10,10), about -0.14, just outside the rounded corner.
  if (dx < radius && dy < radius) return radius - std::hypot(radius - dx, radius - dy);
  return std::min(dx, dy);
}

// Dark stone wall behind the board.
Image makeStoneWall() {
  constexpr int kW = 914, kH = 1371;
  constexpr std::uint64_t kSeed = 0x86;
  SplitMix64 rng(kSeed);
  std::vector<Row> rows;
  // Rows start above the image and run past its bottom, so wobbled lookups beyond the edges still
  // find a row; each row starts at its own random x, so joints do not line up.
  for (double y = -40.0; y < kH + 40.0;) {
    Row row;
    row.y0 = y;
    row.y1 = y + rng.range(95.0, 150.0);
    for (double x = -rng.range(0.0, 180.0); x < kW + 40.0;) {
      Block b;
      b.x0 = x;
      b.x1 = x + rng.range(120.0, 270.0);
      b.tone = rng.range(42.0, 72.0);
      b.warmth = rng.range(-3.0, 3.0);
      b.seed = rng.next();
      row.blocks.push_back(b);
      x = b.x1;
    }
    rows.push_back(row);
    y = row.y1;
  }

  Image img(kW, kH, 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      // Wobble the lookup so joints are not ruler-straight.
      const double wx = x + 11.0 * fbm(x / 80.0, y / 80.0, 4, kSeed + 1);
      const double wy = y + 11.0 * fbm(x / 80.0, y / 80.0, 4, kSeed + 2);
      // The last row and the last block are the defaults for lookups past the ends; otherwise the
      // first whose end lies beyond the point wins.
      const Row* row = &rows.back();
      for (const Row& r : rows) {
        if (wy < r.y1) {
          row = &r;
          break;
        }
      }
      const Block* blk = &row->blocks.back();
      for (const Block& b : row->blocks) {
        if (wx < b.x1) {
          blk = &b;
          break;
        }
      }
      int side = 0;
      const double e = insetDistance(wx, wy, blk->x0, row->y0, blk->x1, row->y1, 14.0, &side);
      const double mortarHalf = 4.0 + 1.5 * fbm(x / 25.0, y / 25.0, 2, kSeed + 3);

      const double grain = lattice(x, y, blk->seed);
      const double texture = 10.0 * fbm(x / 70.0, y / 70.0, 4, blk->seed + 11) +
                             5.0 * fbm(x / 9.0, y / 9.0, 3, blk->seed + 12) + 2.5 * grain;
      double stone = blk->tone + texture;
      // Small pits and chips.
      const double pits = fbm(x / 11.0, y / 11.0, 3, blk->seed + 13);
      stone -= 8.0 * smoothstep(0.35, 0.7, pits);
      // Bevel: lit top/left edges, shaded bottom/right edges.
      const double bevel = 1.0 - smoothstep(0.0, 16.0, e - mortarHalf);
      stone += (side < 0 ? 12.0 : -14.0) * bevel;

      const double mortar = 27.0 + 5.0 * fbm(x / 12.0, y / 12.0, 2, kSeed + 4);
      // Blends from mortar (0) to stone (1) across 1.6 px around mortarHalf; warmth fades with it,
      // so mortar stays neutral.
      const double s = smoothstep(mortarHalf - 0.8, mortarHalf + 0.8, e);
      double v = mortar + (stone - mortar) * s;
      const double warm = blk->warmth * s;

      // Darken the borders a little so the board stands out.
      const double tx = double(x) / kW - 0.5, ty = double(y) / kH - 0.5;
      // A corner, where tx and ty are both 0.5, darkens by 17.5%.
      v *= 1.0 - 0.35 * (tx * tx + ty * ty);

      auto* p = img.at(x, y);
      p[0] = toByte(v + warm);
      p[1] = toByte(v);
      p[2] = toByte(v - warm + 2.0);
    }
  }
  return img;
}

// Lighter slab under the pipe pieces: mid-tone so light pipes contrast.
Image makeBoardSlab() {
  constexpr int kW = 584, kH = 1046;
  constexpr std::uint64_t kSeed = 0x89;
  Image img(kW, kH, 3);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      double v = 8.0 * fbm(x / 220.0, y / 220.0, 4, kSeed);
      v += 4.0 * fbm(x / 30.0, y / 30.0, 3, kSeed + 1);
      v += 2.0 * lattice(x, y, kSeed + 2);
      v -= 7.0 * smoothstep(0.4, 0.7, fbm(x / 8.0, y / 8.0, 3, kSeed + 5));
      // Thin veins along the zero set of a warped noise field.
      const double vein = fbm(x / 160.0 + 0.3 * fbm(x / 60.0, y / 60.0, 2, kSeed + 3),
                              y / 260.0, 4, kSeed + 4);
      // Darkest where the field crosses zero: 9 at zero, about 0.45 at |vein|=0.05.
      v -= 9.0 * std::exp(-std::fabs(vein) * 60.0);
      // Raised slab edge.
      const double edge = std::min({double(x), double(y), double(kW - 1 - x), double(kH - 1 - y)});
      // Edges nearest the top or left are lit, and those nearest the bottom or right are shaded.
      const bool lit = std::min(x, y) < std::min(kW - 1 - x, kH - 1 - y);
      v += (lit ? 14.0 : -18.0) * (1.0 - smoothstep(0.0, 14.0, edge));
      auto* p = img.at(x, y);
      p[0] = toByte(146.0 + v);
      p[1] = toByte(139.0 + v);
      p[2] = toByte(126.0 + v * 0.95);
    }
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Each later save is called before && ok, so a failed save never skips the rest.
  bool ok = save(makeGear(), dir + "/p31.png", "png");
  ok = save(makeIntroBackdrop(), dir + "/p34.jpg", "jpeg") && ok;
  ok = save(makeStoneWall(), dir + "/p86.jpg", "jpeg") && ok;
  ok = save(makeBoardSlab(), dir + "/p89.jpg", "jpeg") && ok;
  return ok ? 0 : 1;
}
