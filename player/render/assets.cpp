// Loading the movie's fonts, pictures and drawings into their native forms.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fcfreetype.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangofc-fontmap.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "player/player.h"
#include "player/render.h"
#include "player/render/internal.h"
#include "player/render/profile.h"

namespace player {
namespace render {

namespace {

// Decoders fill a truncated file with grey without failing; a complete file
// ends with its format's end marker.
bool looksComplete(const std::string& b) {
  if (pictureFormat(b) == PictureFormat::Png) {
    size_t tail = b.size() > 64 ? b.size() - 64 : 0;
    return b.find("IEND", tail) != std::string::npos;
  }
  size_t end = b.size();
  while (end > 2 && (b[end - 1] == '\0' || b[end - 1] == '\n' || b[end - 1] == '\r')) --end;
  return end >= 4 && uint8_t(b[end - 2]) == 0xFF && uint8_t(b[end - 1]) == 0xD9;
}

// A movie may name many fonts; each holds a descriptor for the process's life.
constexpr size_t kMaxFontFiles = 64;
constexpr long kMaxNamedInstances = 16;

// The faces and named instances a font holds, from its bytes; false when
// FreeType or the font query cannot read it.
bool queryFont(const std::string& bytes, long& faces, long& instances) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) return false;
  FT_Face face = nullptr;
  bool ok = FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()), 0,
                               &face) == 0;
  if (ok) {
    faces = face->num_faces;
    instances = face->style_flags >> 16;
    FcPattern* pat = FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""), 0, nullptr);
    ok = pat != nullptr;
    if (pat) FcPatternDestroy(pat);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return ok;
}

// Whether the open file holds exactly these bytes.
bool holds(int fd, const std::string& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || uint64_t(st.st_size) != bytes.size()) return false;
  char buf[65536];
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::pread(fd, buf, std::min(sizeof buf, bytes.size() - at), off_t(at));
    if (n <= 0 || bytes.compare(at, size_t(n), buf, size_t(n)) != 0) return false;
    at += size_t(n);
  }
  return true;
}

// A name for a font's bytes that the text libraries can open as they draw
// (they reopen fonts by name): a sealed memory file, /proc/self/fd/N, never
// the movie folder's path again. One file per distinct font, kept for the
// process's life: the drawing library caches faces by name, so a name must
// never come to mean other bytes. "" when none can be made.
std::string memoryFontFile(const std::string& bytes) {
  static std::mutex lock;
  static std::unordered_multimap<size_t, int> files;  // by a hash of the bytes
  std::lock_guard<std::mutex> hold(lock);
  size_t hash = std::hash<std::string>{}(bytes);
  for (auto [it, end] = files.equal_range(hash); it != end; ++it)
    if (holds(it->second, bytes)) return "/proc/self/fd/" + std::to_string(it->second);
  int fd = ::memfd_create("quelmoria-font", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return "";
  for (size_t at = 0; at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return "";
    }
    at += size_t(n);
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return "";
  }
  files.emplace(hash, fd);
  return "/proc/self/fd/" + std::to_string(fd);
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What draws differently at another scale than the one-unit render of a hit
// test: filters and patterns (drawn through images of device pixels), text
// (hinted), aliased edges, strokes of a device width. Named anywhere, even in
// a comment, the drawing's hit tests render it.
bool scaleBound(const std::string& svg) {
  std::string lower = lowered(svg);
  for (const char* word : {"filter", "pattern", "text", "rendering", "vector-effect"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// Drawings are UTF-8 text. Anything else sends the XML parser through an
// encoding converter that reports failures on stderr by itself, which would
// break the one-line error.
bool drawingIsUtf8(const std::string& b) {
  if (!g_utf8_validate(b.data(), static_cast<gssize>(b.size()), nullptr)) return false;  // NULs fail too
  if (b.compare(0, 5, "<?xml") != 0) return true;
  std::string decl = b.substr(0, b.find("?>"));
  size_t at = decl.find("encoding");
  if (at == std::string::npos) return true;
  size_t q = decl.find_first_of("'\"", at);
  if (q == std::string::npos) return false;
  return lowered(decl.substr(q + 1, 5)) == "utf-8" && q + 6 < decl.size() && decl[q + 6] == decl[q];
}

// The largest size the picture is ever shown at: its largest on-stage size
// at the device scale (at least twice it, for a good filter down), as a
// factor of its own size.
double reductionFor(const Movie* movie, int pictureId, int w, int h, double scale) {
  if (!movie || w <= 0 || h <= 0) return 1;
  double need = 0, k = std::max(2.0, scale);
  for (auto& [id, c] : movie->characters)
    if (c.kind == CharKind::Bitmap && c.picture == pictureId)
      need = std::max({need, k * c.bounds.w / w, k * c.bounds.h / h});
  if (need <= 0) return 1;
  return std::min(1.0, need);
}

// Far above any picture a 320x480 stage needs; a damaged header may claim
// gigapixels, which the decoder would allocate before finding the damage.
constexpr double kMaxPicturePixels = 16.0 * 1024 * 1024;

struct SizeRequest {
  int pictureId;
  int maxW = 0, maxH = 0;  // 0: the largest size the movie shows it at
  const Movie* movie = nullptr;
  double scale = 2;      // the device scale it is shown at
  double maxPixels = 0;  // 0: no bound but the picture's own size
  bool tooLarge = false;
  double* movieLeft = nullptr;  // at load: what the movie's pictures may still hold
  bool pastMovie = false;
};

void onSizePrepared(GdkPixbufLoader* loader, int w, int h, gpointer data) {
  auto* req = static_cast<SizeRequest*>(data);
  if (double(w) * double(h) > kMaxPicturePixels) {
    req->tooLarge = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);  // the decoders stop on a zero size
    return;
  }
  if (req->movieLeft) {
    if (double(w) * double(h) > *req->movieLeft) {
      req->pastMovie = true;
      gdk_pixbuf_loader_set_size(loader, 0, 0);
      return;
    }
    *req->movieLeft -= double(w) * double(h);
  }
  double s = req->maxW > 0 ? std::min({1.0, double(req->maxW) / w, double(req->maxH) / h})
                           : reductionFor(req->movie, req->pictureId, w, h, req->scale);
  if (req->maxPixels > 0) s = std::min(s, std::sqrt(req->maxPixels / (double(w) * double(h))));
  if (s < 1)
    gdk_pixbuf_loader_set_size(loader, std::max(1, int(std::ceil(w * s))), std::max(1, int(std::ceil(h * s))));
}

// Library messages may end in, or hold, line breaks; an error is one line.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

SurfacePtr surfaceFromPixbuf(GdkPixbuf* pb, bool& opaque) {
  int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
  bool alpha = gdk_pixbuf_get_has_alpha(pb);
  opaque = !alpha;
  SurfacePtr s(cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(s.get());
  const guchar* src = gdk_pixbuf_read_pixels(pb);
  unsigned char* dst = cairo_image_surface_get_data(s.get());
  int dstride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < h; ++y) {
    const guchar* p = src + static_cast<size_t>(y) * stride;
    auto* q = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstride);
    for (int x = 0; x < w; ++x, p += n) {
      uint32_t a = alpha ? p[3] : 255;
      auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
      q[x] = a << 24 | pm(p[0]) << 16 | pm(p[1]) << 8 | pm(p[2]);
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

}  // namespace

Fonts::Fonts()
    : config_(FcConfigCreate()),  // empty on purpose: no system fonts to fall back to
      map_(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT)) {
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map_.get()), config_.get());
  context_.reset(pango_font_map_create_context(map_.get()));
  // Unhinted metrics: one layout serves every device scale.
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_.get(), fo);
  cairo_font_options_destroy(fo);
  pango_context_set_round_glyph_positions(context_.get(), FALSE);
}

void Fonts::add(const std::string& path, const std::string& bytes) {
  if (added_.count(path)) return;
  if (std::string why = fontOutsideProfile(bytes); !why.empty()) throw LoadError(path + ": " + why);
  long faces = 0, instances = 0;
  if (!queryFont(bytes, faces, instances)) throw LoadError(path + ": damaged (not a font file)");
  if (faces > kMaxFaces)
    throw LoadError(path + ": refused (" + std::to_string(faces) + " faces; at most " + std::to_string(kMaxFaces) + ")");
  if (instances > kMaxNamedInstances)
    throw LoadError(path + ": refused (" + std::to_string(instances) + " named instances; at most " +
                    std::to_string(kMaxNamedInstances) + ")");
  if (added_.size() == kMaxFontFiles)
    throw LoadError(path + ": refused (more than " + std::to_string(kMaxFontFiles) + " font files in the movie)");
  std::string name = memoryFontFile(bytes);
  if (name.empty() || !FcConfigAppFontAddFile(config_.get(), reinterpret_cast<const FcChar8*>(name.c_str())))
    throw LoadError(path + ": damaged (the font cannot be registered)");
  added_.insert(path);
  pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map_.get()));
}

DrawingNative::~DrawingNative() { forgetCache(*this); }

PictureNative::~PictureNative() { forgetImages(*this); }

size_t PictureImage::bytes() const {
  return imageBytes(surface.get());
}

void renderSvg(cairo_t* cr, const CharacterDef& def) {
  auto* d = drawingOf(def);
  if (!d || !d->svg) return;
  RsvgRectangle vp{def.bounds.x, def.bounds.y, def.bounds.w, def.bounds.h};
  rsvg_handle_render_document(d->svg->handle.get(), cr, &vp, nullptr);
}

}  // namespace render

void loadFontFile(Movie& movie, const std::string& path) { render::fontsOf(movie).add(path, readFile(path)); }

void loadFontFile(Movie& movie, const Movie::File& file) { render::fontsOf(movie).add(file.path, readFile(file)); }

namespace {
// Pango reports what it cannot lay out through GLib's log, which prints to
// stderr; what a movie's texts make it say is not the program's to print.
GLogWriterOutput quietWriter(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer data) {
  if (!(level & G_LOG_LEVEL_ERROR))
    for (gsize i = 0; i < n; ++i)
      if (std::string_view(fields[i].key) == "GLIB_DOMAIN" && fields[i].length < 0 &&
          std::string_view(static_cast<const char*>(fields[i].value)) == "Pango")
        return G_LOG_WRITER_HANDLED;
  return g_log_writer_default(level, fields, n, data);
}
}  // namespace

void quietTextLibrary() { g_log_set_writer_func(quietWriter, nullptr, nullptr); }

namespace render {

namespace {
// Decodes bytes into a surface; nullptr with a reason on failure.
SurfacePtr decode(const std::string& bytes, SizeRequest req, bool& opaque, std::string& why) {
  // That format's decoder and no other: sniffing would reach every decoder
  // installed on the machine.
  PictureFormat format = pictureFormat(bytes);
  if (format == PictureFormat::Other) {
    why = "not a PNG or JPEG picture";
    return nullptr;
  }
  const char* type = format == PictureFormat::Png ? "png" : "jpeg";
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
  if (!loader) {
    why = "no decoder for it";
    return nullptr;
  }
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(onSizePrepared), &req);
  GError* err = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &err);
  if (ok) ok = gdk_pixbuf_loader_close(loader.get(), &err);
  else gdk_pixbuf_loader_close(loader.get(), nullptr);
  GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  why = req.tooLarge ? "too large" : err ? oneLine(err->message) : "cannot be decoded";
  if (req.pastMovie)
    why = "refused (the movie's pictures together past " + std::to_string(int(kMaxMoviePicturePixels / (1 << 20))) +
          " megapixels)";
  if (err) g_error_free(err);
  SurfacePtr s;
  if (pb && !req.tooLarge && !req.pastMovie) {
    s = surfaceFromPixbuf(pb, opaque);
    if (!s) why = "too large to decode";
  }
  return s;
}
}  // namespace

SurfacePtr decodePicture(const PictureNative& pn, int maxW, int maxH, const Movie* movie, double scale,
                         double maxPixels) {
  bool opaque = true;
  std::string why;
  return decode(pn.encoded, SizeRequest{pn.id, maxW, maxH, movie, scale, maxPixels}, opaque, why);
}

}  // namespace render

namespace {
void loadPicture(PictureDef& def, std::string bytes, const std::string& path, double* movieLeft = nullptr) {
  if (std::string why = render::pictureOutsideProfile(bytes); !why.empty()) throw LoadError(path + ": " + why);
  if (!render::looksComplete(bytes)) throw LoadError(path + ": damaged (truncated)");
  // A small decode proves the whole file sound without holding its pixels.
  auto native = std::make_shared<render::PictureNative>();
  std::string why;
  render::SizeRequest req{def.id, 64, 64};
  req.movieLeft = movieLeft;
  if (!render::decode(bytes, req, native->opaque, why))
    throw LoadError(path + ": " + (why.rfind("refused", 0) == 0 ? why : "damaged (" + why + ")"));
  native->id = def.id;
  native->encoded = std::move(bytes);
  def.native = native;
}
}  // namespace

void loadPictureFile(PictureDef& def, const std::string& path) { loadPicture(def, readFile(path), path); }

void loadPictureFile(Movie& movie, PictureDef& def, const Movie::File& file) {
  loadPicture(def, readFile(file), file.path, &render::renderOf(movie).picturePixelsLeft);
}

bool drawSvgFile(cairo_t* cr, const std::string& dir, const std::string& rel, double x, double y, double w, double h) {
  std::string bytes;
  try {
    bytes = readFileBeneath(dir, rel);
  } catch (const LoadError&) {
    return false;
  }
  if (!render::drawingIsUtf8(bytes) || !render::drawingOutsideProfile(bytes).empty()) return false;
  render::GObjectPtr<RsvgHandle> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), nullptr));
  if (!handle) return false;
  RsvgRectangle box{x, y, w, h};
  return rsvg_handle_render_document(handle.get(), cr, &box, nullptr);
}

namespace {

std::shared_ptr<const render::SvgDocument> parseDrawing(const std::string& bytes, const std::string& path) {
  if (!render::drawingIsUtf8(bytes)) throw LoadError(path + ": damaged (not UTF-8 text)");
  // Before the SVG library sees a byte of it.
  if (std::string why = render::drawingOutsideProfile(bytes); !why.empty()) throw LoadError(path + ": " + why);
  GError* err = nullptr;
  // From the bytes already read, with no base file: a drawing can pull in no
  // other file (a device, or one past the size limits).
  RsvgHandle* h =
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), &err);
  if (!h) {
    std::string why = err ? render::oneLine(err->message) : "not an SVG file";
    if (err) g_error_free(err);
    throw LoadError(path + ": damaged (" + why + ")");
  }
  auto doc = std::make_shared<render::SvgDocument>();
  doc->handle.reset(h);
  doc->scaleBound = render::scaleBound(bytes);
  return doc;
}

}  // namespace

void loadDrawingFile(CharacterDef& def, const std::string& path) {
  auto native = std::make_shared<render::DrawingNative>();
  native->svg = parseDrawing(readFile(path), path);
  def.native = native;
}

void loadDrawingFile(Movie& movie, CharacterDef& def, const Movie::File& file) {
  render::MovieRender& r = render::renderOf(movie);
  const std::string& key = file.identity.empty() ? file.path : file.identity;
  auto it = r.svgs.find(key);
  if (it == r.svgs.end()) it = r.svgs.emplace(key, parseDrawing(readFile(file), file.path)).first;
  auto native = std::make_shared<render::DrawingNative>();
  native->svg = it->second;
  native->caches = r.images;
  def.native = native;
}

}  // namespace player
