#pragma once
// A scratch copy of the shipped assets for tests that damage a movie folder
// and run the real program on it, with helpers to edit the movie's files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/scratch.h"

namespace assetcopy {

namespace fs = std::filesystem;
using json = nlohmann::json;

inline std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void writeAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct Outcome {
  int status = -1;
  std::string err;
};

// The assets folder inside a copy's root.
inline const fs::path kA = "assets";

#ifdef QUELMORIA_BIN

// A scratch copy of the real assets, removed afterwards.
template <class Param>
class AssetsCopy : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override { fs::copy(QUELMORIA_ASSETS_DIR, assets(), fs::copy_options::recursive); }

  fs::path assets() const { return root_ / kA; }

  // Runs the program headless on the copy, with `args` in place of the
  // assets option when given, and an empty script unless one is written.
  // Under the leak checker the suppression summary would add lines of its own.
  Outcome run(const std::vector<std::string>& args = {}) const {
    fs::path errFile = root_ / "stderr.txt";
    std::string cmd = std::string("LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0\" '") +
                      QUELMORIA_BIN + "' --headless";
    if (args.empty()) cmd += " --assets '" + assets().string() + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    std::string script = fs::exists(scriptFile()) ? scriptFile().string() : "/dev/null";
    cmd += " <'" + script + "' >/dev/null 2>'" + errFile.string() + "'";
    int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    o.err = readAll(errFile);
    return o;
  }

  fs::path root() const { return root_; }
  fs::path scriptFile() const { return root_ / "script.txt"; }

 private:
  scratch::Dir scratch_{"quelmoria-assets"};
  fs::path root_ = scratch_.path();
};

#endif

// Rewrites one movie file of the copy.
inline void editMovie(const fs::path& assets, const char* file, const std::function<void(json&)>& edit) {
  fs::path p = assets / "movie" / file;
  json j = json::parse(readAll(p));
  edit(j);
  writeAll(p, j.dump(1));
}

inline json& character(json& file, int id) {
  for (auto& c : file["characters"])
    if (c["id"] == id) return c;
  throw std::runtime_error("no character " + std::to_string(id));
}

// A movie file of our own, added to the copy.
inline void addMovie(const fs::path& assets, const json& j) { writeAll(assets / "movie" / "90_extra.json", j.dump()); }

inline json clip(int id, int frames, json lives) {
  return {{"id", id}, {"type", "clip"}, {"frames", frames}, {"lives", std::move(lives)}};
}

inline json life(int depth, int ch, int from = 1, int to = 1) {
  return {{"depth", depth}, {"char", ch}, {"from", from}, {"to", to}};
}

}  // namespace assetcopy
