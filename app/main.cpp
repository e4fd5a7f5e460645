// quelmoria: the game in a window, or headless on a virtual clock.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "app/desktop.h"
#include "app/driver.h"
#include "app/view.h"
#include "app/watchdog.h"
#include "player/message.h"
#include "player/render.h"
#include "quelmoria_fla/game.h"

namespace {

// The scale ranges come from the same constants that the --scale check below uses.
std::string usage() {
  using quelmoria::formatNumber;
  return "usage: quelmoria [--assets DIR] [--scale S] [--seed N]\n"
         "       quelmoria --headless [--assets DIR] [--seed N] [--script FILE]\n"
         "--scale S: the window's scale, " + formatNumber(quelmoria::kMinWindowScale) + " to " +
         formatNumber(quelmoria::kMaxWindowScale) + " (default: the largest that fits the screen)\n"
         "The headless driver reads commands from FILE or standard input:\n"
         "  wait MS | frames N | tap X Y | move X Y | down X Y | up X Y | state | shot FILE [SCALE] | quit\n"
         "  SCALE: " + formatNumber(player::kMinShotScale) + " to " + formatNumber(player::kMaxShotScale) +
         " (default 1)\n";
}

bool parseCount(const std::string& s, uint64_t max, uint64_t& out) {
  // Only digits pass, so a sign, a space or an empty string fails before from_chars is called.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // from_chars reports overflow in ec, so 18446744073709551616 fails; the end check also requires
  // that every character was read.
  return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

int usageError(const std::string& what) {
  std::fprintf(stderr, "quelmoria: %s (try --help)\n", player::oneLine(what).c_str());
  // Returns the malformed status (2) so that each option check can return it directly from main.
  return quelmoria::kExitMalformed;
}

}  // namespace

int main(int argc, char** argv) {
  player::quietTextLibrary();
  bool headless = false;
  std::string script, assets;
  uint64_t seed = 0;
  double scale = 0;
  bool seeded = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it so the loop does not read it as an option; false
    // when the option comes last.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      std::fputs(usage().c_str(), stdout);
      // Help ends parsing at once: later options are not checked, earlier ones already passed.
      return 0;
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--script") {
      if (!value(script) || script.empty()) return usageError("--script needs a file");
    } else if (a == "--assets") {
      if (!value(assets) || assets.empty()) return usageError("--assets needs a folder");
    } else if (a == "--seed") {
      if (!value(v) || !parseCount(v, UINT64_MAX, seed)) return usageError("--seed needs a whole number");
      seeded = true;
    } else if (a == "--scale") {
      using quelmoria::kMaxWindowScale, quelmoria::kMinWindowScale, quelmoria::formatNumber;
      // An empty result from parseNumber means success; the upper bound is passed in and the lower
      // one checked here. Without --scale the value stays 0, which firstWindowSize takes as no
      // forced scale.
      if (!value(v) || !quelmoria::parseNumber(v, kMaxWindowScale, scale).empty() || scale < kMinWindowScale)
        return usageError("--scale needs a number from " + formatNumber(kMinWindowScale) + " to " +
                          formatNumber(kMaxWindowScale));
    } else {
      return usageError("unknown option '" + a + "'");
    }
  }
  if (assets.empty()) {
    // The option wins, then a non-empty environment value, then the build's default folder.
    const char* env = std::getenv("QUELMORIA_ASSETS");
    assets = env && *env ? env : QUELMORIA_ASSETS_DIR;
  }

  try {
    // Watches memory, steps and closing for the rest of the run, whatever a
    // library does with the movie's bytes.
    quelmoria::watch::Watchdog watchdog(assets, quelmoria::watch::limitsFromEnvironment());
    // The watchdog lives for this whole block, so its thread is joined on every return and on
    // every exception.
    if (headless) {
      // Unseeded headless runs all get seed 1; the window draws a random seed instead.
      if (script.empty())
        return quelmoria::runHeadless(assets, quelmoria::gameClasses(), seeded ? seed : 1, std::cin, std::cout,
                                      std::cerr);
      // A folder opens but reads as nothing, which would pass for an empty script.
      std::error_code ec;
      if (std::filesystem::is_directory(script, ec)) {
        std::fprintf(stderr, "quelmoria: %s: a folder, not a script file\n", player::oneLine(script).c_str());
        return quelmoria::kExitFailure;
      }
      // Binary mode reads the script's bytes unchanged.
      std::ifstream in(script, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "quelmoria: %s: cannot be read\n", player::oneLine(script).c_str());
        return quelmoria::kExitFailure;
      }
      return quelmoria::runHeadless(assets, quelmoria::gameClasses(), seeded ? seed : 1, in, std::cout, std::cerr);
    }
    quelmoria::DesktopOptions opts;
    opts.assetsDir = assets;
    opts.scale = scale;
    opts.seed = seeded ? seed : std::random_device{}();
    return quelmoria::runDesktop(opts, quelmoria::gameClasses());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelmoria: %s\n", player::oneLine(e.what()).c_str());
    return quelmoria::kExitFailure;
  } catch (...) {
    std::fprintf(stderr, "quelmoria: stopped by an unknown fault\n");
    return quelmoria::kExitFailure;
  }
}
