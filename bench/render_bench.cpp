// Drawing whole frames of a busy scene: two large pictures, a board of 32
// drawn pieces, texts and plates, at device scales 1 and 2.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "player/player.h"
#include "player/render.h"
#include "tests/scratch.h"

using namespace player;
namespace fs = std::filesystem;

namespace {

// Entry i is written as piece{i}.svg and becomes drawing character 10 + i, so this order decides
// which shape each board cell gets.
const char* kPieces[] = {
    // straight
    R"(<path d="M-20 -6 H20 V6 H-20 Z" fill="#3a6ea5" stroke="#1d3a5a" stroke-width="2"/>)",
    // elbow
    R"(<path d="M-20 -6 H-6 Q6 -6 6 -20 H-6 V-16 Q-6 -6 -20 -6 Z M-20 6 H0 Q6 6 6 0 V-20 H-6" fill="#3a6ea5" stroke="#1d3a5a" stroke-width="2"/>)",
    // tee
    R"(<path d="M-20 -6 H20 V6 H6 V20 H-6 V6 H-20 Z" fill="#3a6ea5" stroke="#1d3a5a" stroke-width="2"/>)",
    // cross
    R"(<path d="M-20 -6 H-6 V-20 H6 V-6 H20 V6 H6 V20 H-6 V6 H-20 Z" fill="#3a6ea5" stroke="#1d3a5a" stroke-width="2"/>)",
};

// Wraps a path body in a 40-by-40 picture centred on the origin: a rounded gradient square behind
// the body and a translucent dot in front. The viewBox matches the bounds [-20, -20, 40, 40] that
// the characters declare.
std::string pieceSvg(const char* body) {
  return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="-20 -20 40 40">)") +
         R"(<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#d8c8a8"/>)" +
         R"(<stop offset="1" stop-color="#8a7a5a"/></linearGradient></defs>)" +
         R"svg(<rect x="-19" y="-19" width="38" height="38" rx="4" fill="url(#g)" stroke="#5a4a3a"/>)svg" + body +
         R"(<circle cx="0" cy="0" r="3" fill="#ffffff" opacity="0.6"/></svg>)";
}

// Builds one movie as JSON: two fonts, two pictures, four drawings, two bitmaps, a plate and two
// texts, all placed on root clip 0. It then lists the files the player must read and starts it.
struct BusyScene {
  std::shared_ptr<Movie> movie = std::make_shared<Movie>();
  std::unique_ptr<Player> player;

  BusyScene() {
    // The drawings are read as the player starts; the folder goes afterwards.
    scratch::Dir files("render_bench");
    for (int i = 0; i < 4; ++i) files.write("piece" + std::to_string(i) + ".svg", pieceSvg(kPieces[i]));
    // Fonts get absolute paths under this folder; pictures stay relative and are resolved through
    // movie->path once baseDir is set.
    const std::string assets = QUELMORIA_ASSETS_DIR;
    std::string chars, lives;
    // Joins items with commas and puts none before the first, so each list is valid inside a JSON
    // array.
    auto add = [](std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; };
    for (int i = 0; i < 4; ++i)
      add(chars, R"({"id": )" + std::to_string(10 + i) + R"(, "type": "drawing", "file": "piece)" + std::to_string(i) +
                     R"(.svg", "bounds": [-20, -20, 40, 40]})");
    add(chars, R"({"id": 1, "type": "bitmap", "picture": 1, "bounds": [0, 0, 320, 480]})");
    add(chars, R"({"id": 2, "type": "bitmap", "picture": 2, "bounds": [0, 0, 300, 450]})");
    add(chars, R"({"id": 3, "type": "rect", "bounds": [0, 0, 90, 35], "fill": "#ffffff", "radius": 6, "stroke": "#333333"})");
    add(chars, R"({"id": 4, "type": "text", "font": 1, "size": 20, "color": "#333333", "align": "center", "bounds": [2, 2, 86, 30], "text": "Nivel"})");
    add(chars, R"({"id": 5, "type": "text", "font": 2, "size": 14, "color": "#ffffff", "align": "justify", "wrap": true, "bounds": [2, 2, 190, 120], "text": "Coloca las tuberías en la posición adecuada para que circule el agua."})");
    // Each placement takes the next depth, so later entries draw above earlier ones: pictures at 1
    // and 2, pieces at 3 to 34, then plates and texts.
    int depth = 1;
    add(lives, R"({"depth": )" + std::to_string(depth++) + R"(, "char": 1})");
    add(lives, R"({"depth": )" + std::to_string(depth++) + R"(, "char": 2, "x": 10, "y": 15})");
    // Six columns, 44 apart. For i = 31: column 1, row 5, at (84, 330). The character cycles
    // through the four shapes with i % 4, and the turn steps by 90 every four pieces: i 0-3 at 0,
    // 4-7 at 90, up to 12-15 at 270, then 16-19 at 0 again.
    for (int i = 0; i < 32; ++i) {
      int col = i % 6, row = i / 6;
      add(lives, R"({"depth": )" + std::to_string(depth++) + R"(, "char": )" + std::to_string(10 + i % 4) +
                     R"(, "x": )" + std::to_string(40 + col * 44) + R"(, "y": )" + std::to_string(110 + row * 44) +
                     R"(, "rot": )" + std::to_string(90 * (i / 4 % 4)) + "}");
    }
    // Each text follows its plate at the same point, so the text draws above it.
    add(lives, R"({"depth": )" + std::to_string(depth++) + R"(, "char": 3, "x": 20, "y": 20})");
    add(lives, R"({"depth": )" + std::to_string(depth++) + R"(, "char": 4, "x": 20, "y": 20})");
    add(lives, R"({"depth": )" + std::to_string(depth++) + R"(, "char": 3, "x": 210, "y": 20})");
    add(lives, R"({"depth": )" + std::to_string(depth++) + R"(, "char": 4, "x": 210, "y": 20})");
    add(lives, R"({"depth": )" + std::to_string(depth++) + R"(, "char": 5, "x": 60, "y": 390, "alpha": 200})");
    std::string json = R"({"fonts": [{"id": 1, "file": ")" + assets + R"(/fonts/gothic-black.ttf", "family": "Roboto Condensed"},
                                     {"id": 2, "file": ")" + assets + R"(/fonts/balloon.otf", "family": "Comic Neue"}],
        "pictures": [{"id": 1, "file": "pictures/p34.jpg"},
                     {"id": 2, "file": "pictures/p86.jpg"}],
        "characters": [)" + chars + R"(, {"id": 0, "type": "clip", "lives": [)" + lives + "]}]}";
    parseMovieJson(*movie, json, "busy scene");
    movie->baseDir = assets;
    // Every entry counts as 1, so bytesTotal equals the number of entries. Drawings point into the
    // scratch folder and must be read by start() before the constructor ends.
    for (auto& [id, f] : movie->fonts) movie->files.push_back({Movie::File::Font, id, f.file, 1});
    for (auto& [id, c] : movie->characters)
      if (c.kind == CharKind::Drawing) movie->files.push_back({Movie::File::Drawing, id, (files.path() / c.file).string(), 1});
    for (auto& [id, p] : movie->pictures) movie->files.push_back({Movie::File::Picture, id, movie->path(p.file), 1});
    movie->bytesTotal = movie->files.size();
    player = std::make_unique<Player>(movie, ClassRegistry{}, PlayerOptions{});
    player->start();
  }
};

// The second field of /proc/self/statm is the number of resident pages; multiplying by the page
// size gives bytes. If the file cannot be read, both counts stay 0.
double residentMiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_BusyFrame(benchmark::State& state) {
  // Static, so the scene is built once on the first call and shared by the runs at both scales.
  static BusyScene scene;
  double scale = double(state.range(0));
  // At scale 2 the target is twice the movie's width and height in pixels.
  int w = int(scene.movie->width * scale), h = int(scene.movie->height * scale);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(target);
  // These three renders fall outside the timed loop, so the measured frames find their caches
  // already filled.
  for (int i = 0; i < 3; ++i) renderStage(cr, *scene.player, scale);  // fills the caches
  for (auto _ : state) {
    renderStage(cr, *scene.player, scale);
    // The flush makes cairo finish its pending drawing into the surface, and ClobberMemory keeps
    // the compiler from treating those writes as unused.
    cairo_surface_flush(target);
    benchmark::ClobberMemory();
  }
  // Taken after the loop, so the figure includes whatever the renders cached.
  state.counters["rss_MiB"] = residentMiB();
  // With RENDER_BENCH_PNG=/tmp/busy, the run at scale 2 writes /tmp/busy_2.png.
  if (const char* out = std::getenv("RENDER_BENCH_PNG"))
    cairo_surface_write_to_png(target, (std::string(out) + "_" + std::to_string(int(scale)) + ".png").c_str());
  cairo_destroy(cr);
  cairo_surface_destroy(target);
}
BENCHMARK(BM_BusyFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The same scene while every piece turns by an odd angle each frame: no
// cached images, every drawing rendered as vectors.
void BM_BusyFrameTurning(benchmark::State& state) {
  // This scene is separate from the one in BM_BusyFrame, so the rotations set here never reach
  // that benchmark.
  static BusyScene scene;
  double scale = double(state.range(0));
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(320 * scale), int(480 * scale));
  cairo_t* cr = cairo_create(target);
  double angle = 0;
  for (auto _ : state) {
    // The angle grows by 7.3 each iteration, so no two consecutive frames show the same rotation.
    angle += 7.3;
    // Only the root's direct drawing children turn, which are the 32 pieces; bitmaps, plates and
    // texts keep their placement.
    for (auto& c : scene.player->root()->children())
      if (c->def() && c->def()->kind == CharKind::Drawing) c->setRotation(angle);
    renderStage(cr, *scene.player, scale);
    cairo_surface_flush(target);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(target);
}
BENCHMARK(BM_BusyFrameTurning)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A movie whose one drawing, character 1, is `file` of the folder, started.
struct OneDrawingMovie {
  std::shared_ptr<Movie> movie = std::make_shared<Movie>();
  std::unique_ptr<Player> player;
  OneDrawingMovie(const std::string& json, const scratch::Dir& files, const std::string& file) {
    parseMovieJson(*movie, json, "bench");
    movie->baseDir = files.str();
    movie->files.push_back({Movie::File::Drawing, 1, files.str() + "/" + file, 1});
    movie->bytesTotal = 1;
    player = std::make_unique<Player>(movie, ClassRegistry{}, PlayerOptions{});
    player->start();
  }
};

// A ring (a disc with a hole) 40 across, as a drawing.
const char* kRing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="-20 -20 40 40">)"
    R"(<path d="M-20 0 A20 20 0 1 0 20 0 A20 20 0 1 0 -20 0 Z M-10 0 A10 10 0 1 1 10 0 A10 10 0 1 1 -10 0 Z")"
    R"( fill="#3a6ea5" fill-rule="evenodd"/></svg>)";

// A button whose hit area is `records` rings, stacked near the stage's
// centre a fraction of a pixel apart, and pointer moves over them: in the
// holes (every record's box holds the point, none of its shape), on the
// rings, and across their edges; each iteration asks at every point.
void BM_HitTestDrawingRecords(benchmark::State& state) {
  int records = static_cast<int>(state.range(0));
  scratch::Dir files("render_bench_hit");
  files.write("ring.svg", kRing);
  std::string recs;
  // Records pair up on depths (i / 2 + 1). Offsets run from -1.11 to 1.11 in x and from -0.58 to
  // 0.58 in y. For i = 10: depth 6, x 0, y -0.29.
  for (int i = 0; i < records; ++i)
    recs += std::string(i ? "," : "") + R"({"char": 1, "states": ["hit"], "depth": )" + std::to_string(i / 2 + 1) +
            R"(, "x": )" + std::to_string((i % 7 - 3) * 0.37) + R"(, "y": )" + std::to_string((i / 7 % 5 - 2) * 0.29) + "}";
  std::string json = R"({"characters": [{"id": 1, "type": "drawing", "file": "ring.svg", "bounds": [-20, -20, 40, 40]},
      {"id": 2, "type": "button", "records": [)" + recs + R"(]},
      {"id": 0, "type": "clip", "lives": [{"depth": 1, "char": 2, "x": 160, "y": 240}]}]})";
  OneDrawingMovie m(json, files, "ring.svg");
  Player& player = *m.player;
  // The rings have an inner radius of 10 and an outer radius of 20. (160, 240) and (163, 238) lie
  // in the hole. (160, 255) and (176, 240) lie on the ring. (170.5, 240) and (160, 229.5) are 10.5
  // from the centre, so the offsets put them near the inner edge of each ring.
  const double points[][2] = {{160, 240}, {163, 238}, {160, 255}, {176, 240}, {170.5, 240}, {160, 229.5}};
  int hits = 0;
  for (auto _ : state) {
    // Reset each pass, so points_hit reports the count from the last iteration only.
    hits = 0;
    for (const auto& pt : points) hits += player.targetAt(pt[0], pt[1]) != nullptr;
  }
  state.counters["records"] = records;
  state.counters["points"] = double(std::size(points));
  state.counters["points_hit"] = hits;
}
BENCHMARK(BM_HitTestDrawingRecords)->Arg(1000)->Arg(18000)->Unit(benchmark::kMicrosecond);

// 1,000 drawings over the stage, each masking all those above it, over a
// picture: drawn 16 levels deep, each level's images no larger than its mask.
void BM_NestedMasksFrame(benchmark::State& state) {
  const double scale = double(state.range(0));
  scratch::Dir files("render_bench_masks");
  // A filled black disc of radius 20, used as the mask shape.
  files.write("disc.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="-20 -20 40 40">)"
                          R"(<circle r="20" fill="#000"/></svg>)");
  std::string lives;
  // Depths 1 to 1000 all mask up to depth 1001. Each entry ends with a comma because the rect's
  // entry follows. Placed at (160, 240), the declared bounds reach from (-40, -60) to (360, 540),
  // which covers the 320-by-480 stage.
  for (int k = 1; k <= 1000; ++k)
    lives += R"({"depth": )" + std::to_string(k) + R"(, "char": 1, "clipDepth": 1001, "x": 160, "y": 240},)";
  std::string json = R"({"characters": [{"id": 1, "type": "drawing", "file": "disc.svg", "bounds": [-200, -300, 400, 600]},
      {"id": 2, "type": "rect", "bounds": [0, 0, 320, 480], "fill": "#3a6ea5"},
      {"id": 0, "type": "clip", "lives": [)" + lives + R"({"depth": 1001, "char": 2}]}]})";
  OneDrawingMovie m(json, files, "disc.svg");
  Player& player = *m.player;
  // At scale 8 the target is 2560 by 3840 pixels.
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(320 * scale), int(480 * scale));
  cairo_t* cr = cairo_create(target);
  for (auto _ : state) {
    renderStage(cr, player, scale);
    cairo_surface_flush(target);
  }
  state.counters["rss_MiB"] = residentMiB();
  cairo_destroy(cr);
  cairo_surface_destroy(target);
}
BENCHMARK(BM_NestedMasksFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
