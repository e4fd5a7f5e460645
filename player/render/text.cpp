// Text fields: Pango layouts in the movie's own fonts, kept per field while
// the text stays the same.
#include <pango/pangofc-fontmap.h>

#include <algorithm>

#include "player/player.h"
#include "player/render.h"
#include "player/render/internal.h"

namespace player {
namespace render {

// A definition's text laid out, kept while a field shows that text and the
// fonts stay. It holds the text it lays out, not a copy: a field showing that
// text compares without reading it.
struct TextLayout {
  const CharacterDef* def = nullptr;
  SharedString text;
  PangoFontMap* fonts = nullptr;
  guint serial = 0;
  GObjectPtr<PangoLayout> layout;
  double dx = 0;
  bool overflows = false;
  // Where each line stands, in Pango units, measured on the first draw that
  // needs it: Pango measures every glyph each time it is asked.
  struct Line {
    PangoLayoutLine* line;
    int top, bottom, baseline, x;
  };
  std::vector<Line> lines;
};

namespace {

constexpr double kGutter = 2;
// Up to this many lines, and bytes a line, a text is drawn whole, as every
// text of ours is.
constexpr int kWholeLayoutLines = 64;
constexpr int kWholeLineBytes = 4096;

// Draws the glyphs of a line that may reach from x0 to x1 (user space), each
// run's visible part where the whole line would place it: a line of thousands
// of glyphs seen through a box costs what the box shows. Runs follow each
// other by their glyphs' advances.
void showLineWithin(cairo_t* cr, const TextLayout::Line& l, double ox, double oy, double x0, double x1) {
  // Ink may stand out of a glyph's advance: a generous margin either side.
  const double margin = 2 * double(l.bottom - l.top) / PANGO_SCALE;
  const double baseline = oy + double(l.baseline) / PANGO_SCALE;
  int64_t runAt = l.x;
  for (GSList* r = l.line->runs; r; r = r->next) {
    const auto* run = static_cast<const PangoGlyphItem*>(r->data);
    const PangoGlyphString* gs = run->glyphs;
    double rx = ox + double(runAt) / PANGO_SCALE;
    int first = -1, last = -1, firstAt = 0, at = 0;
    for (int i = 0; i < gs->num_glyphs; ++i) {
      double gx = rx + double(at) / PANGO_SCALE, gw = double(gs->glyphs[i].geometry.width) / PANGO_SCALE;
      if (gx + gw + margin >= x0 && gx - margin <= x1) {
        if (first < 0) first = i, firstAt = at;
        last = i;
      }
      at += gs->glyphs[i].geometry.width;
    }
    if (first >= 0) {
      PangoGlyphString part = *gs;
      part.glyphs = gs->glyphs + first;
      part.log_clusters = gs->log_clusters + first;
      part.num_glyphs = last - first + 1;
      cairo_move_to(cr, rx + double(firstAt) / PANGO_SCALE, baseline);
      pango_cairo_show_glyph_string(cr, run->item->analysis.font, &part);
    }
    runAt += at;
  }
}

// A long text seen through its box: only the lines that reach the clip are
// drawn, placed as the whole layout places them, and of a long line only the
// glyphs that reach it.
void showWithin(cairo_t* cr, TextLayout& t, double ox, double oy) {
  if (t.lines.empty()) {
    PangoLayoutIter* it = pango_layout_get_iter(t.layout.get());
    do {
      TextLayout::Line l{pango_layout_iter_get_line_readonly(it), 0, 0, pango_layout_iter_get_baseline(it), 0};
      pango_layout_iter_get_line_yrange(it, &l.top, &l.bottom);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      l.x = logical.x;
      t.lines.push_back(l);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
  }
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  auto from = std::lower_bound(t.lines.begin(), t.lines.end(), y0, [&](const TextLayout::Line& l, double y) {
    return oy + double(l.bottom) / PANGO_SCALE < y;
  });
  for (auto l = from; l != t.lines.end() && oy + double(l->top) / PANGO_SCALE <= y1; ++l) {
    if (l->line->length > kWholeLineBytes) {
      showLineWithin(cr, *l, ox, oy, x0, x1);
    } else {
      cairo_move_to(cr, ox + double(l->x) / PANGO_SCALE, oy + double(l->baseline) / PANGO_SCALE);
      pango_cairo_show_layout_line(cr, l->line);
    }
  }
}

PangoLayout* build(Movie& movie, const TextField& tf, double& dx, bool& overflows) {
  const CharacterDef& def = *tf.def();
  const TextStyle& st = def.style;
  PangoLayout* l = pango_layout_new(fontsOf(movie).context());
  // Paragraphs may also end in '\r': only then is the text copied.
  const std::string& text = tf.text();
  std::string lines;
  if (text.find('\r') != std::string::npos) {
    lines = text;
    std::replace(lines.begin(), lines.end(), '\r', '\n');
  }
  pango_layout_set_text(l, lines.empty() ? text.c_str() : lines.c_str(), -1);

  PangoFontDescription* fd = pango_font_description_new();
  std::string family;
  if (auto it = movie.fonts.find(st.font); it != movie.fonts.end()) family = it->second.family;
  pango_font_description_set_family(fd, family.c_str());
  pango_font_description_set_weight(fd, st.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(fd, st.size * PANGO_SCALE);
  pango_layout_set_font_description(l, fd);
  pango_font_description_free(fd);

  double innerW = std::max(0.0, def.bounds.w - 2 * kGutter);
  if (st.wrap) {
    pango_layout_set_width(l, saturate<int>(innerW * PANGO_SCALE));
    pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
  }
  PangoAlignment align = PANGO_ALIGN_LEFT;
  if (st.align == "center") align = PANGO_ALIGN_CENTER;
  else if (st.align == "right") align = PANGO_ALIGN_RIGHT;
  pango_layout_set_alignment(l, align);
  pango_layout_set_justify(l, st.align == "justify");
  pango_layout_set_spacing(l, saturate<int>(st.leading * PANGO_SCALE));
  if (st.letterSpacing != 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(saturate<int>(st.letterSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(l, attrs);
    pango_attr_list_unref(attrs);
  }

  PangoRectangle ink, logical;
  pango_layout_get_extents(l, &ink, &logical);
  dx = 0;
  if (!st.wrap) {
    // Without a width Pango aligns lines to the widest one; place that in the box.
    double lw = double(logical.width) / PANGO_SCALE, lx = double(logical.x) / PANGO_SCALE;
    if (align == PANGO_ALIGN_CENTER) dx = (innerW - lw) / 2 - lx;
    else if (align == PANGO_ALIGN_RIGHT) dx = innerW - lw - lx;
  }
  double ix0 = kGutter + dx + double(ink.x) / PANGO_SCALE, iy0 = kGutter + double(ink.y) / PANGO_SCALE;
  double ix1 = ix0 + double(ink.width) / PANGO_SCALE, iy1 = iy0 + double(ink.height) / PANGO_SCALE;
  overflows = ink.width > 0 && (ix0 < 0 || iy0 < 0 || ix1 > def.bounds.w || iy1 > def.bounds.h);
  return l;
}

}  // namespace

PangoLayout* layoutFor(const TextField& tf, double& dx, bool& overflows) {
  Player* p = tf.owningPlayer();
  if (!p) return nullptr;
  PangoFontMap* fonts = fontsOf(p->movie()).map();
  guint serial = pango_font_map_get_serial(fonts);
  auto current = [&](const TextLayout& l) {
    return l.def == tf.def() && l.text == tf.sharedText() && l.fonts == fonts && l.serial == serial;
  };
  auto* e = static_cast<TextLayout*>(tf.layoutCache.get());
  if (!e || !current(*e)) {
    TextLayouts& all = renderOf(p->movie()).layouts;
    std::weak_ptr<TextLayout>& slot = all.byText[{tf.def(), &tf.text()}];
    std::shared_ptr<TextLayout> shared = slot.lock();
    if (!shared || !current(*shared)) {
      shared = std::make_shared<TextLayout>();
      shared->layout.reset(build(p->movie(), tf, shared->dx, shared->overflows));
      shared->def = tf.def();
      shared->text = tf.sharedText();
      shared->fonts = fonts;
      shared->serial = serial;
      slot = shared;
      if (all.byText.size() >= all.sweepAt) {
        std::erase_if(all.byText, [](const auto& kv) { return kv.second.expired(); });
        all.sweepAt = std::max<size_t>(64, 2 * all.byText.size());
      }
    }
    e = shared.get();
    tf.layoutCache = std::move(shared);
  }
  dx = e->dx;
  overflows = e->overflows;
  return e->layout.get();
}

void drawText(cairo_t* cr, TextField& tf, double alpha, bool over) {
  if (!tf.def() || tf.text().empty()) return;
  double dx;
  bool overflows;
  PangoLayout* l = layoutFor(tf, dx, overflows);
  if (!l) return;
  const Rect& b = tf.def()->bounds;
  const Color& c = over ? tf.def()->style.overColor : tf.def()->style.color;
  cairo_save(cr);
  if (overflows) {
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_clip(cr);
  }
  double ox = b.x + kGutter + dx, oy = b.y + kGutter;
  cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, alpha);
  if (overflows && (pango_layout_get_line_count(l) > kWholeLayoutLines || tf.text().size() > kWholeLineBytes)) {
    showWithin(cr, *static_cast<TextLayout*>(tf.layoutCache.get()), ox, oy);
  } else {
    cairo_move_to(cr, ox, oy);
    pango_cairo_show_layout(cr, l);
  }
  cairo_restore(cr);
}

}  // namespace render

std::string linkAt(const TextField& tf, double lx, double ly) {
  if (!tf.def() || tf.def()->links.empty() || tf.text().empty()) return {};
  const Rect& b = tf.def()->bounds;
  if (lx < b.x || ly < b.y || lx > b.x + b.w || ly > b.y + b.h) return {};
  double dx;
  bool overflows;
  PangoLayout* l = render::layoutFor(tf, dx, overflows);
  if (!l) return {};
  double x = lx - (b.x + render::kGutter + dx), y = ly - (b.y + render::kGutter);
  int index = 0, trailing = 0;
  if (!pango_layout_xy_to_index(l, render::saturate<int>(x * PANGO_SCALE), render::saturate<int>(y * PANGO_SCALE),
                                &index, &trailing))
    return {};
  const std::string& text = tf.text();
  size_t para = 0;
  for (size_t i = 0; i < static_cast<size_t>(index) && i < text.size(); ++i)
    if (text[i] == '\r' || text[i] == '\n') ++para;
  return para < tf.def()->links.size() ? tf.def()->links[para] : std::string();
}

}  // namespace player
