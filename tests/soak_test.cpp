// Long random play on the real movie: taps weighted towards the buttons and
// the board, taps outside the stage, pointer moves and waits, with the game's invariants checked
// after every step. Prints its seed when it fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "levels/levels.h"
#include "tests/game_fixture.h"

using namespace testgame;

// A sanitizer's quarantine holds freed memory back on purpose; a small one
// keeps the resident figure about the game's own memory.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4:thread_local_quarantine_size_kb=64"; }

namespace {

long residentKiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * 4;
}

struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

void checkInvariants(Game& g) {
  auto& mt = g.mt();
  auto& st = g.p->stage();
  ASSERT_LE(g.p->runningIntervals(), 1u);
  ASSERT_GE(st.numChildren(), 1);
  ASSERT_EQ(st.getChildAt(0).get(), &mt);
  int pieces = 0;
  for (int k = 1; k < st.numChildren(); ++k) {
    std::string cls = st.getChildAt(k)->className();
    ASSERT_TRUE(cls == "recta" || cls == "codo" || cls == "agua") << cls;
    pieces += cls != "agua";
  }
  ASSERT_LE(pieces, 32);
  ASSERT_LE(g.p->mixer().voiceCount(), player::SoundMixer::kMaxVoices);
  if (mt.nivel.isUndefined()) return;  // no game yet
  double n = mt.nivel.toNumber();
  ASSERT_TRUE(n >= 0 && n <= 10) << n;
  if (g.frame() == quelmoria_fla::MainTimeline::kFrameGame) {
    double c = mt.contador.toNumber();
    ASSERT_TRUE(c >= 0 && c <= 59) << c;
  }
  for (int k = 0; k < 32; ++k) {
    auto p = g.piece(k);
    ASSERT_TRUE(p && (p->className() == "recta" || p->className() == "codo")) << "tramo" << k;
  }
}

void randomStep(Game& g, Rng& rng) {
  int roll = rng.below(100);
  if (roll < 35) {
    g.tap(cellX(rng.below(4)) + rng.below(50) - 25, cellY(rng.below(8)) + rng.below(50) - 25);
  } else if (roll < 45) {
    g.tap(kValve);
  } else if (roll < 52) {
    g.tap(kRetry);
  } else if (roll < 56) {
    g.tap(kReiniciarNivel);
  } else if (roll < 59) {
    g.tap(kReiniciarJuego);
  } else if (roll < 65) {
    g.tap(kNextLevel);  // also "Nuevo juego"
  } else if (roll < 67) {
    g.tap(kJugar);
  } else if (roll < 70) {
    g.tap(rng.below(340) - 10, rng.below(500) - 10);
  } else if (roll < 72) {
    // Outside the stage: on the end pipe's button parked below it, beside
    // it, on its far edges; none of these may reach anything.
    static constexpr double kOutside[][2] = {{135, 740}, {135, 800}, {330, 240}, {-4, 462}, {160, 480}, {320, 70}};
    const auto& o = kOutside[rng.below(6)];
    g.tap(o[0], o[1]);
  } else if (roll < 78) {
    g.p->pointerMove(rng.below(320), rng.below(480));
  } else if (roll < 82) {
    // Turning every path piece right: the taps a good player would make.
    if (g.frame() == quelmoria_fla::MainTimeline::kFrameGame && g.mt().controlcomprobar == 0) g.solve();
  } else {
    g.wait(rng.below(3000));
  }
}

TEST(Soak, TwoHoursOfRandomPlayKeepTheInvariants) {
  uint64_t seed = 0x5eed1234;
  if (const char* s = std::getenv("QUELMORIA_SOAK_SEED")) seed = std::strtoull(s, nullptr, 0);
  SCOPED_TRACE("seed " + std::to_string(seed));
  Game g(seed);
  Rng rng{seed * 2 + 1};  // xorshift needs a state that is not zero
  const double twoHours = 2 * 3600 * 1000.0, tenMinutes = 600 * 1000.0;
  long memAtTen = 0;
  uint64_t steps = 0;
  while (g.p->now() < twoHours) {
    randomStep(g, rng);
    ++steps;
    checkInvariants(g);
    if (HasFatalFailure()) {
      std::fprintf(stderr, "soak failed at step %llu, %.0f ms, seed %llu\n", (unsigned long long)steps, g.p->now(),
                   (unsigned long long)seed);
      return;
    }
    if (!memAtTen && g.p->now() >= tenMinutes) memAtTen = residentKiB();
  }
  long memAtEnd = residentKiB();
  EXPECT_EQ(g.p->scriptErrors(), 0u);
  EXPECT_LE(memAtEnd, memAtTen + memAtTen / 10) << "resident KiB after 10 min " << memAtTen << ", after 2 h "
                                                << memAtEnd;
  std::printf("soak: %llu steps, resident %ld KiB after 10 min, %ld KiB after 2 h\n", (unsigned long long)steps,
              memAtTen, memAtEnd);
}

}  // namespace
