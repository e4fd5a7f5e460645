#pragma once
// Small helpers shared by the tests: test movies from JSON text, generated
// sounds and WAV files, a player around a test movie, the load-error check.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <functional>

#include "player/player.h"

namespace player {

// What tests reach behind the player's public surface.
struct TestSeams {
  // Keeps the movie's remaining files back from this player's loading.
  static void holdLoading(Player& p, bool hold) { p.holdLoading_ = hold; }
  // Puts a source of its own in place of the player's random sequence.
  static void fixRandom(Player& p, std::function<double()> source) { p.random_.fixed_ = std::move(source); }
};

}  // namespace player

namespace ptest {

inline void holdLoading(player::Player& p, bool hold) { player::TestSeams::holdLoading(p, hold); }
inline void fixRandom(player::Player& p, std::function<double()> source) {
  player::TestSeams::fixRandom(p, std::move(source));
}

// `f` must throw a LoadError of one line that holds `naming` (a file, a
// class, a key); `what` labels a failure. Gives the message for more checks.
inline std::string expectLoadError(const std::function<void()>& f, const std::string& naming,
                                   const std::string& what = "") {
  try {
    f();
    ADD_FAILURE() << what << ": no LoadError";
  } catch (const player::LoadError& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find(naming), std::string::npos) << what << ": " << msg;
    EXPECT_EQ(msg.find_first_of("\r\n"), std::string::npos) << what << ": " << msg;
    return msg;
  }
  return {};
}

inline std::shared_ptr<player::Movie> movieFrom(const std::string& json) {
  auto m = std::make_shared<player::Movie>();
  player::parseMovieJson(*m, json, "test");
  return m;
}

// A sound of `frames` frames whose every sample is `value`.
inline void fillSound(player::SoundDef& s, int rate, int channels, size_t frames, int16_t value) {
  s.rate = rate;
  s.channels = channels;
  s.pcm.assign(frames * static_cast<size_t>(channels), value);
}

// A RIFF WAV file's bytes.
inline std::string wavBytes(int rate, int channels, const std::vector<int16_t>& pcm, int bits = 16) {
  std::string b;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&](uint32_t v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>((v >> 8) & 0xff));
  };
  auto dataLen = static_cast<uint32_t>(pcm.size() * 2);
  b += "RIFF";
  u32(36 + dataLen);
  b += "WAVE";
  b += "fmt ";
  u32(16);
  u16(1);
  u16(static_cast<uint32_t>(channels));
  u32(static_cast<uint32_t>(rate));
  u32(static_cast<uint32_t>(rate * channels * 2));
  u16(static_cast<uint32_t>(channels * 2));
  u16(static_cast<uint32_t>(bits));
  b += "data";
  u32(dataLen);
  for (int16_t s : pcm) u16(static_cast<uint16_t>(s));
  return b;
}

// Records the listeners it hears, by its own name.
struct Ear : player::Object {
  explicit Ear(std::string n, std::vector<std::string>* l = nullptr) : name(std::move(n)), log(l) {}
  std::string name;
  std::vector<std::string>* log = nullptr;
  int heard = 0;
  player::EventDispatcher* lastTarget = nullptr;
  player::EventDispatcher* lastCurrent = nullptr;
  void on(player::Event& e) {
    ++heard;
    lastTarget = e.target;
    lastCurrent = e.currentTarget;
    if (log) log->push_back(name);
  }
  void other(player::Event& e) { on(e); }
  void click(player::MouseEvent& e) { on(e); }
};

}  // namespace ptest
