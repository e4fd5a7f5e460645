// Loading and playing a long timeline: what a life holds does not grow with
// the frames it spans, and entering a frame costs what its lives do.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "player/movie.h"
#include "player/player.h"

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

}  // namespace

BENCHMARK_MAIN();
