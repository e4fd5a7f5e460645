// The headless driver's script reader on the real game: any script ends with
// a status of 0, 1 or 2, never a crash or hang.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/driver.h"
#include "player/player.h"
#include "quelmoria_fla/game.h"

namespace {

// Virtual time one input may ask for; the driver allows an hour a line,
// far more than a fuzzer can afford per input.
constexpr double kBudgetMs = 20'000;

// The movie loads once; every input plays on a fresh player sharing its
// decoded files.
std::shared_ptr<player::Movie> sharedMovie() {
  static std::shared_ptr<player::Movie> movie = [] {
    auto m = player::loadMovieDefinitions(QUELMORIA_ASSETS_DIR);
    {
      player::Player p(m, quelmoria::gameClasses());
      p.loadAll();
    }
    m->files.clear();
    m->bytesLoaded = m->bytesTotal;
    return m;
  }();
  return movie;
}

// Skips scripts that would write files (`shot`) or play longer than the
// budget. Lines are split as the driver splits them.
bool affordable(const std::string& script) {
  std::istringstream lines(script);
  double ms = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream ss(line);
    std::string cmd, arg;
    ss >> cmd >> arg;
    if (cmd == "shot") return false;
    if (cmd != "wait" && cmd != "frames") continue;
    if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos) continue;
    arg.erase(0, arg.find_first_not_of('0'));  // the driver reads leading zeros
    if (arg.empty() || arg.size() > 12) continue;  // nothing, or too large for the driver
    ms += std::stod(arg) * (cmd == "frames" ? 1000.0 / 24 : 1.0);
    if (ms > kBudgetMs) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string script(reinterpret_cast<const char*>(data), size);
  if (!affordable(script)) return -1;
  auto movie = sharedMovie();
  player::PlayerOptions opts;
  opts.seed = 1;
  player::Player p(movie, quelmoria::gameClasses(), opts);
  p.start();
  std::istringstream in(script);
  std::ostringstream out, err;
  quelmoria::Driver driver(p, out, err);
  int status = driver.run(in);
  if (status != quelmoria::kExitOk && status != quelmoria::kExitMalformed) std::abort();
  // A malformed script says so in exactly one line.
  if (status == quelmoria::kExitMalformed && err.str().find('\n') != err.str().size() - 1) std::abort();
  return 0;
}
