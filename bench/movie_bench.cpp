// Loading and playing a long timeline: what a life holds does not grow with
// the frames it spans, and entering a frame costs what its lives do. Also
// what a tick costs at the player's limits: clips of many lives, voices with
// long envelopes, the budget of live objects, and long texts and names
// placed many times.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <malloc.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "player/movie.h"
#include "player/player.h"
#include "player/render.h"
#include "tests/scratch.h"

namespace {

// One clip of `frames` frames with `lives` lives spanning all of them, each
// tweened between two keys, as the main timeline.
std::string longClip(int frames, int lives) {
  std::string s = R"({"characters":[{"id":1,"type":"rect","bounds":[0,0,4,4]},{"id":0,"type":"clip","frames":)" +
                  std::to_string(frames) + R"(,"lives":[)";
  for (int d = 1; d <= lives; ++d) {
    if (d > 1) s += ',';
    s += R"({"depth":)" + std::to_string(d) + R"(,"char":1,"from":1,"to":)" + std::to_string(frames) +
         R"(,"tween":true,"keys":[{"f":1,"x":0},{"f":)" + std::to_string(frames) + R"(,"x":100,"alpha":0}]})";
  }
  return s + "]}]}";
}

size_t heldBytes(const player::Movie& m) {
  size_t n = 0;
  for (const auto& [id, c] : m.characters)
    for (const auto& l : c.timeline.lives) n += sizeof l + l.keys.capacity() * sizeof(player::KeyFrame);
  return n;
}

void BM_LoadLongClip(benchmark::State& state) {
  std::string text = longClip(static_cast<int>(state.range(0)), 300);
  size_t held = 0;
  for (auto _ : state) {
    player::Movie m;
    player::parseMovieJson(m, text, "bench");
    player::checkMovie(m);
    held = heldBytes(m);
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.counters["lives_bytes"] = static_cast<double>(held);
}
BENCHMARK(BM_LoadLongClip)->Arg(302)->Arg(player::kMaxFrames)->Unit(benchmark::kMillisecond);

void BM_LongClipFrameTick(benchmark::State& state) {
  auto movie = std::make_shared<player::Movie>();
  player::parseMovieJson(*movie, longClip(player::kMaxFrames, static_cast<int>(state.range(0))), "bench");
  player::Player p(movie, player::ClassRegistry{});
  p.start();
  for (auto _ : state) p.frameTick();
}
BENCHMARK(BM_LongClipFrameTick)->Arg(50)->Arg(300)->Unit(benchmark::kMicrosecond);

// Four clips of `lives` lives each, two frames long, on the main timeline:
// every tick enters a frame of each, matching its children to its lives.
void BM_ClipsOfManyLivesTick(benchmark::State& state) {
  int lives = static_cast<int>(state.range(0));
  std::string s = R"({"characters":[{"id":1,"type":"rect","bounds":[0,0,4,4]},{"id":2,"type":"clip","frames":2,"lives":[)";
  for (int d = 1; d <= lives; ++d)
    s += std::string(d > 1 ? "," : "") + R"({"depth":)" + std::to_string(d) + R"(,"char":1,"from":1,"to":2})";
  s += R"(]},{"id":0,"type":"clip","lives":[)";
  for (int d = 1; d <= 4; ++d) s += std::string(d > 1 ? "," : "") + R"({"depth":)" + std::to_string(d) + R"(,"char":2})";
  s += "]}]}";
  auto movie = std::make_shared<player::Movie>();
  player::parseMovieJson(*movie, s, "bench");
  player::Player p(movie, player::ClassRegistry{});
  p.start();
  for (auto _ : state) p.frameTick();
  state.counters["objects"] = static_cast<double>(p.liveObjects());
}
BENCHMARK(BM_ClipsOfManyLivesTick)->Arg(256)->Arg(1024)->Arg(player::kMaxLives)->Unit(benchmark::kMillisecond);

// A second of sound from 32 voices, each a start of one sound with a
// `points`-point envelope; `starts` counts what starting them all costs.
void BM_EnvelopeMixing(benchmark::State& state) {
  auto points = static_cast<uint32_t>(state.range(0));
  player::SoundDef sound;
  sound.rate = 44100;
  sound.pcm.assign(44100 * 4, 1000);
  std::vector<player::EnvelopePoint> env;
  for (uint32_t k = 0; k < points; ++k) env.push_back({k * 2, static_cast<uint16_t>(k % 32768), 32768});
  player::SoundStart how;
  how.envelope = std::make_shared<const std::vector<player::EnvelopePoint>>(std::move(env));
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    player::SoundMixer m;
    for (size_t v = 0; v < player::SoundMixer::kMaxVoices; ++v) m.start(sound, how);
    for (int k = 0; k < 44100 / 1024; ++k) m.mix(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EnvelopeMixing)->Arg(2)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_EnvelopeStarts(benchmark::State& state) {
  player::SoundDef sound;
  sound.pcm.assign(64, 1);
  player::SoundStart how;
  how.envelope = std::make_shared<const std::vector<player::EnvelopePoint>>(100000);
  player::SoundMixer m;
  for (auto _ : state) m.start(sound, how);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopeStarts);

// Bytes the heap holds in use now.
size_t heapBytes() { return mallinfo2().uordblks; }

// Heavy instances (a clip of 4,096 clips) made until the object budget stops
// them: how long reaching it takes and what the live objects hold.
void BM_ObjectBudget(benchmark::State& state) {
  std::string s = R"({"characters":[{"id":1,"type":"rect","bounds":[0,0,4,4]},{"id":2,"type":"clip","frames":2,"lives":[{"depth":1,"char":1,"to":2}]},{"id":3,"type":"clip","lives":[)";
  for (size_t d = 1; d <= player::kMaxLives; ++d)
    s += std::string(d > 1 ? "," : "") + R"({"depth":)" + std::to_string(d) + R"(,"char":2})";
  s += R"(]},{"id":0,"type":"clip"}]})";
  auto movie = std::make_shared<player::Movie>();
  player::parseMovieJson(*movie, s, "bench");
  size_t live = 0, bytes = 0;
  double tickMs = 0;
  for (auto _ : state) {
    player::Player p(movie, player::ClassRegistry{});
    p.start();
    size_t before = heapBytes();
    try {
      for (;;) p.stage().addChild(p.instantiate(3));
    } catch (const player::ScriptError&) {
    }
    state.PauseTiming();
    live = p.liveObjects();
    bytes = heapBytes() - before;
    std::clock_t t0 = std::clock();  // processor time: the machine may be shared
    for (int k = 0; k < 10; ++k) p.frameTick();
    tickMs = 1000.0 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC / 10;
    state.ResumeTiming();
  }
  state.counters["live_objects"] = static_cast<double>(live);
  state.counters["bytes_per_object"] = static_cast<double>(bytes) / static_cast<double>(live);
  state.counters["tick_cpu_ms_at_budget"] = tickMs;
}
BENCHMARK(BM_ObjectBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

// `fields` clips of one symbol, each placing one text field of `bytes` bytes
// named with 256 bytes.
std::shared_ptr<player::Movie> longTexts(size_t bytes, size_t fields) {
  std::string s = R"({"fonts":[{"id":1,"file":"none.ttf","family":"Sans"}],"characters":[)"
                  R"({"id":1,"type":"text","font":1,"bounds":[0,0,100,20],"text":")" +
                  std::string(bytes, 'a') + R"("},{"id":2,"type":"clip","lives":[{"depth":1,"char":1,"name":")" +
                  std::string(player::kMaxNameBytes, 'n') + R"("}]},{"id":0,"type":"clip","lives":[)";
  for (size_t d = 1; d <= fields; ++d)
    s += std::string(d > 1 ? "," : "") + R"({"depth":)" + std::to_string(d) + R"(,"char":2})";
  s += "]}]}";
  auto movie = std::make_shared<player::Movie>();
  player::parseMovieJson(*movie, s, "bench");
  return movie;
}

// 4,096 such fields of `range(0)` bytes: the heap each field takes once
// placed, and once the damage tracker has noted every field's look. Held once
// by the movie, the strings cost the fields nothing of their length.
void BM_PlacedLongTexts(benchmark::State& state) {
  auto movie = longTexts(static_cast<size_t>(state.range(0)), player::kMaxLives);
  size_t placed = 0, tracked = 0;
  for (auto _ : state) {
    size_t before = heapBytes();
    player::Player p(movie, player::ClassRegistry{});
    p.start();
    placed = heapBytes() - before;
    player::StageDamage damage;
    damage.collect(p, 1);
    tracked = heapBytes() - before;
  }
  const double fields = static_cast<double>(player::kMaxLives);
  state.counters["fields"] = fields;
  state.counters["placed_bytes_per_field"] = static_cast<double>(placed) / fields;
  state.counters["tracked_bytes_per_field"] = static_cast<double>(tracked) / fields;
}
BENCHMARK(BM_PlacedLongTexts)->Arg(16)->Arg(60 << 10)->Unit(benchmark::kMillisecond)->Iterations(3);

// `range(0)` such fields of 60 KiB drawn once: what a drawing costs and the
// heap each field takes then. The fields share one layout of the text.
void BM_DrawnLongTexts(benchmark::State& state) {
  const auto fields = static_cast<size_t>(state.range(0));
  auto movie = longTexts(60 << 10, fields);
  size_t drawn = 0;
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, movie->width, movie->height);
  for (auto _ : state) {
    size_t before = heapBytes();
    player::Player p(movie, player::ClassRegistry{});
    p.start();
    cairo_t* cr = cairo_create(target);
    player::renderStage(cr, p, 1);
    cairo_destroy(cr);
    drawn = heapBytes() - before;
    movie->renderCaches.reset();  // the next player lays the text out afresh
  }
  cairo_surface_destroy(target);
  state.counters["drawn_bytes_per_field"] = static_cast<double>(drawn) / static_cast<double>(fields);
}
BENCHMARK(BM_DrawnLongTexts)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);

// A movie folder of `count` drawing definitions naming one drawing file,
// each drawn into a box of its own: what loading them takes and holds.
void BM_LoadDrawingsOfOneFile(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  scratch::Dir folder("movie_bench_drawings");
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40" viewBox="-20 -20 40 40">)";
  for (int k = 0; k < 40; ++k)
    svg += R"(<path d="M-20 -6 H-6 Q6 -6 6 -20 H-6 V-16 Q-6 -6 -20 -6 Z" fill="#3a6ea5" stroke="#1d3a5a" )" +
           std::string("transform=\"rotate(") + std::to_string(k * 9) + ")\"/>";
  folder.write("drawings/piece.svg", svg + "</svg>");
  std::string chars;
  for (int i = 1; i <= count; ++i)
    chars += R"({"id": )" + std::to_string(i) + R"(, "type": "drawing", "file": "drawings/piece.svg", "bounds": [0, 0, )" +
             std::to_string(20 + i % 97) + ", " + std::to_string(20 + i / 97) + "]},";
  folder.write("movie/00_movie.json", R"({"characters": [)" + chars + R"({"id": 0, "type": "clip"}]})");
  size_t bytes = 0;
  for (auto _ : state) {
    size_t before = heapBytes();
    auto movie = player::loadMovieDefinitions(folder.str());
    player::Player p(movie, player::ClassRegistry{});
    p.start();
    bytes = heapBytes() - before;
  }
  state.counters["definitions"] = count;
  state.counters["held_KiB"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK(BM_LoadDrawingsOfOneFile)->Arg(100)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
