// Whole games through the headless driver, as a person plays them: taps at
// stage points only, with the board read from the driver's `state`.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "levels/levels.h"
#include "quelmoria_fla/MainTimeline.h"
#include "quelmoria_fla/symbols.h"
#include "tests/driver_session.h"
#include "tests/solving.h"
#include "tests/stage_points.h"

namespace {

using json = nlohmann::json;
using namespace testgame;
using quelmoria_fla::MainTimeline;
using quelmoria_fla::S_40;
using quelmoria_fla::S_54;

struct Session : DriverSession {
  using DriverSession::DriverSession;
  void run(const std::string& script) { ASSERT_EQ(runScript(script), 0) << err.str(); }
  json state() {
    json s = json::parse(d->state());
    EXPECT_LE(s["intervals"].get<int>(), 1);
    return s;
  }
};

// Turns every path piece of the board shown into an accepted reading.
void solveByTaps(Session& s, int level) {
  json st = s.state();
  ASSERT_EQ(st["stage"].size(), 33u);
  s.run(testgame::solvingTaps(st, level));
}

// The closing screen with the board cleared and the clock stopped.
void expectClosingScreen(const json& st, int panel, const std::string& nivel, const std::string& tiempo) {
  EXPECT_EQ(st["frame"], MainTimeline::kFrameClosing);
  EXPECT_EQ(st["panelfinal"], panel);
  EXPECT_EQ(st["texts"]["caja_nivel"], nivel);
  EXPECT_EQ(st["texts"]["caja_tiempo"], tiempo);
  EXPECT_EQ(st["stage"].size(), 1u);
  EXPECT_EQ(st["intervals"], 0);
}


TEST(EndToEnd, TenLevelsWonThenANewGame) {
  Session s;
  s.run("wait 13000\n");
  ASSERT_EQ(s.state()["frame"], MainTimeline::kFrameTitle);
  s.run(tapLine(kJugar));  // JUGAR
  ASSERT_EQ(s.state()["frame"], MainTimeline::kFrameGame);
  for (int level = 0; level < 10; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    json st = s.state();
    ASSERT_EQ(st["fields"]["nivel"], level);
    ASSERT_EQ(st["texts"]["caja_nivel"], std::to_string(level));
    s.run("wait 2000\n");
    solveByTaps(s, level);
    s.run(tapLine(kValve));
    st = s.state();
    ASSERT_EQ(st["fields"]["nivel"], level + 1);
    ASSERT_EQ(st["tuberiafin"], S_40::kFramePassed);
    ASSERT_EQ(st["intervals"], 0);
    s.run(tapLine(kNextLevel));
  }
  json st = s.state();
  expectClosingScreen(st, S_54::kFrameWon, "10", "0");
  s.run(tapLine(kNuevoJuego));
  st = s.state();
  EXPECT_EQ(st["frame"], MainTimeline::kFrameGame);
  EXPECT_EQ(st["fields"]["nivel"], 0);
  EXPECT_EQ(st["fields"]["contador"], 0);
  EXPECT_EQ(st["stage"].size(), 33u);
  EXPECT_EQ(st["intervals"], 1);
}

TEST(EndToEnd, TheMinuteRunsOutOnTheLosingPanel) {
  Session s;
  s.run("wait 13000\n" + tapLine(kJugar) + "wait 999\n");
  EXPECT_EQ(s.state()["texts"]["caja_tiempo"], "");
  for (int sec = 0; sec < 60; ++sec) {
    s.run("wait 1000\n");
    json st = s.state();
    if (sec < 59) {
      ASSERT_EQ(st["texts"]["caja_tiempo"], std::to_string(sec));
      ASSERT_EQ(st["frame"], MainTimeline::kFrameGame);
    } else {
      expectClosingScreen(st, S_54::kFrameLost, "", "60");
    }
  }
}

TEST(EndToEnd, FailedCheckWaterRetryThenPass) {
  Session s;
  s.run("wait 13000\n" + tapLine(kJugar));
  solveByTaps(s, 0);
  s.run(tapLine(cell(0, 3)));  // (0, 3) a quarter turn off
  s.run(tapLine(kValve));
  json st = s.state();
  ASSERT_EQ(st["stage"].size(), 34u);
  EXPECT_EQ(st["stage"][33]["class"], "agua");
  EXPECT_EQ(st["stage"][33]["frame"], 2);
  bool water = false;
  for (auto& snd : st["sounds"]) water |= snd["sound"] == 29;
  EXPECT_TRUE(water);
  EXPECT_EQ(st["fields"]["controlcomprobar"], 0);
  s.run("wait 500\n");
  st = s.state();
  EXPECT_EQ(st["stage"][33]["frame"], 13);
  s.run(tapLine(kRetry));  // Intentar de nuevo
  st = s.state();
  EXPECT_EQ(st["stage"][33]["y"], -1000);
  EXPECT_TRUE(st["sounds"].empty());
  s.run(tapLine(cell(0, 3)) + tapLine(cell(0, 3)) + tapLine(cell(0, 3)));
  s.run(tapLine(kValve));
  st = s.state();
  EXPECT_EQ(st["fields"]["nivel"], 1);
  EXPECT_EQ(st["tuberiafin"], S_40::kFramePassed);
}

TEST(EndToEnd, RestartsAndTheCount) {
  Session s;
  s.run("wait 13000\n" + tapLine(kJugar));
  solveByTaps(s, 0);
  s.run(tapLine(kValve));
  s.run(tapLine(kNextLevel));  // level 1
  s.run("wait 5000\n");
  json st = s.state();
  ASSERT_EQ(st["fields"]["nivel"], 1);
  EXPECT_EQ(st["fields"]["contador"], 5);
  s.run(tapLine(kReiniciarNivel));  // Reiniciar nivel: the minute goes on
  st = s.state();
  EXPECT_EQ(st["fields"]["nivel"], 1);
  EXPECT_EQ(st["fields"]["contador"], 5);
  EXPECT_EQ(st["texts"]["caja_nivel"], "1");
  s.run("wait 2000\n" + tapLine(kReiniciarJuego));  // Reiniciar juego: level 0, count 0
  st = s.state();
  EXPECT_EQ(st["fields"]["nivel"], 0);
  EXPECT_EQ(st["fields"]["contador"], 0);
  EXPECT_EQ(st["texts"]["caja_nivel"], "0");
  EXPECT_EQ(st["intervals"], 1);
}

TEST(EndToEnd, TapsOutsideTheStageReachNothing) {
  Session s;
  s.run("wait 13000\n" + tapLine(kJugar));
  json before = s.state();
  ASSERT_EQ(before["frame"], 301);
  ASSERT_EQ(before["tuberiafin"], 1);  // its next-level button rests below the stage
  // On that button, twice, then beside the stage and on its far edges.
  s.run("tap 135 740\ntap 135 740\ntap 330 240\ntap 9999 70\ntap 135 480\ntap 320 70\n");
  s.run("down 135 740\nmove 135 462\nup 135 462\ndown 188 462\nup 188 740\n");
  json st = s.state();
  EXPECT_EQ(st["stage"], before["stage"]);  // no board was rebuilt
  EXPECT_EQ(st["fields"], before["fields"]);
  for (int sec = 1; sec <= 25; ++sec) {
    s.run("wait 1000\n");
    st = s.state();
    ASSERT_EQ(st["intervals"], 1);
    ASSERT_EQ(st["fields"]["contador"], sec);
  }
  EXPECT_EQ(st["texts"]["caja_tiempo"], "24");
  EXPECT_EQ(st["fields"]["nivel"], 0);
}

// Two games in one process, their steps interleaved, play exactly as each
// plays alone: neither sees the other's clock, board, random draws or sounds.
TEST(EndToEnd, TwoGamesSideBySidePlayAsEachAlone) {
  const std::vector<std::string> steps = {"wait 13000\n",      tapLine(kJugar), tapLine(cell(0, 0)) + tapLine(cell(1, 1)),
                                          tapLine(kValve),      "wait 2500\n",  tapLine(kValve),
                                          tapLine(kReiniciarNivel), "wait 61000\n"};
  auto play = [&](Session& s, size_t step) {
    s.run(steps[step]);
    return s.state();
  };
  std::vector<json> alone[2];
  for (int k = 0; k < 2; ++k) {
    Session s(7 + static_cast<uint64_t>(k));
    for (size_t i = 0; i < steps.size(); ++i) alone[k].push_back(play(s, i));
  }
  ASSERT_NE(alone[0][1]["stage"], alone[1][1]["stage"]);  // the seeds deal different boards
  Session a(7), b(8);
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    EXPECT_EQ(play(b, i), alone[1][i]);
    EXPECT_EQ(play(a, i), alone[0][i]);
  }
}

// A whole recorded game (intro, title, ten levels won, failed checks, a level
// restart, the closing screen, a new game, a game restart, a lost minute):
// every `state` line must stay as recorded, byte for byte. When the game's
// behaviour changes on purpose, record again with tools/record_game.py.
TEST(EndToEnd, RecordedGameStatesUnchanged) {
  auto slurp = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  std::string script = slurp(QUELMORIA_TEST_DATA "/scripted_game.txt");
  std::string want = slurp(QUELMORIA_TEST_DATA "/scripted_game_state.txt");
  ASSERT_FALSE(script.empty());
  Session s;
  s.run(script);
  EXPECT_TRUE(s.out.str() == want) << "the recorded game's states moved";
}

}  // namespace
