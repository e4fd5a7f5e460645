// Hostile movie folders: each a copy of the shipped assets with one thing
// made hostile, run through the real program. The program either refuses the
// folder with one line and status 1, or plays it normally; never a crash, a
// hang, a second line or unbounded memory. Every case is refused or finished
// at load, so the table stays fast.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/asset_copy.h"

namespace {

#ifdef QUELMORIA_BIN

namespace fs = std::filesystem;
using namespace assetcopy;

struct Hostile {
  const char* name;
  // Damages the copy; `assets` is the copied assets folder.
  std::function<void(const fs::path& assets)> damage;
  const char* script;  // the driver's commands; nullptr: none
  int status;
  // What the one line on stderr names; empty: stderr stays empty.
  std::vector<std::string> says;
  // What the line must not hold (a file's content, a forged line).
  std::vector<std::string> hides = {};
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileMovie : public AssetsCopy<Hostile> {};

TEST_P(HostileMovie, RefusedWithOneLineOrPlayed) {
  const Hostile& c = GetParam();
  if (c.damage) c.damage(assets());
  if (c.script) writeAll(scriptFile(), c.script);
  Outcome o = run();
  EXPECT_EQ(o.status, c.status) << o.err;
  if (c.says.empty()) {
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(o.err.empty() || o.err.back() != '\n') << o.err;
    EXPECT_EQ(o.err.rfind("quelmoria: ", 0), 0u) << o.err;
  }
  for (const auto& want : c.says) EXPECT_NE(o.err.find(want), std::string::npos) << "wants '" << want << "': " << o.err;
  for (const auto& not_ : c.hides) EXPECT_EQ(o.err.find(not_), std::string::npos) << "holds '" << not_ << "': " << o.err;
}

// Sets one key of the stage.
std::function<void(const fs::path&)> stage(const char* key, json v) {
  return [key, v](const fs::path& a) { editMovie(a, "00_header.json", [&](json& j) { j["stage"][key] = v; }); };
}

const Hostile kHostile[] = {
    // ---- 1. Frame rate ----
    {"fps_denormal", stage("fps", 5e-324), "frames 1\n", 1, {"00_header.json", "fps"}},
    {"fps_tiny", stage("fps", 1e-305), "frames 1\n", 1, {"00_header.json", "fps"}},
    {"fps_below_one", stage("fps", 0.5), nullptr, 1, {"00_header.json", "fps"}},
    {"fps_above_120", stage("fps", 121), nullptr, 1, {"00_header.json", "fps"}},
    {"fps_at_the_bounds_plays", stage("fps", 1), "frames 3\nstate\n", 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Folders, HostileMovie, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

#endif

}  // namespace
