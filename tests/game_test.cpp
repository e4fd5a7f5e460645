// The game's screens, pieces, levels, check and clock on the real movie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "pieces/agua.h"
#include "quelmoria_fla/symbols.h"
#include "tests/game_fixture.h"
#include "tests/player_test_util.h"

using namespace testgame;
using player::MovieClip;
using player::Value;
using quelmoria_fla::MainTimeline;
using quelmoria_fla::S_40;
using quelmoria_fla::S_54;

namespace {

// Scans the mixer's list of playing sounds for the given sound id.
bool playingSound(Game& g, int id) {
  for (auto& s : g.p->mixer().playing())
    if (s.sound == id) return true;
  return false;
}

// A missing field reads as "<null>", so a failed lookup shows up in the expectation message
// instead of dereferencing null.
std::string text(const std::shared_ptr<player::TextField>& t) { return t ? t->text() : "<null>"; }

// ---- declared fields --------------------------------------------------------------

TEST(Fields, AMisnamedObjectInTheMovieIsRefusedNamingClassAndName) {
  struct Case {
    const char* cls;
    const char* name;
  };
  // Each case loads a fresh movie and appends "s" to every placement of one named object, so that
  // the object no longer matches a declared field; the three cases cover the end pipe, the main
  // timeline and the water clip.
  for (auto [cls, name] : {Case{S_40::kClassName, "botonsiguientenivel"}, Case{MainTimeline::kClassName, "caja_tiempo"},
                           Case{agua::kClassName, "intentardenuevo"}}) {
    auto movie = player::loadMovieDefinitions(QUELMORIA_ASSETS_DIR);
    const auto& symbol = movie->characters.at(movie->characterFor(cls));
    auto& lives = movie->characters.at(symbol.id).timeline.lives;
    int renamed = 0;
    for (auto& l : lives) {
      if (l.name != name) continue;
      l.name += "s";
      ++renamed;
    }
    // This guards the case itself: if nothing carried the name, nothing was renamed and no error
    // would be expected.
    ASSERT_GT(renamed, 0) << cls << " places no " << name;
    player::Player p(movie, quelmoria::gameClasses());
    // The message leads to the file that places the object.
    ptest::expectLoadError([&] { p.start(); }, symbol.source + ": class " + cls +
                                                   " has no declared field of a fitting type for the named object '" +
                                                   name + "s'");
    // A refused start leaves no class set up.
    EXPECT_TRUE(p.classes().setUpOrder().empty());
  }
}

// ---- screens --------------------------------------------------------------------

TEST(Screens, PreloaderWaitsForTheWholeMovie) {
  Game g(1, false);
  // While loading is held, bytesLoaded stays below bytesTotal, so the preloader keeps its
  // enter-frame listener and the playhead stays on frame 1.
  ptest::holdLoading(*g.p, true);
  g.p->start();  // loads nothing while held
  EXPECT_LT(g.p->loaderInfo().bytesLoaded, g.p->loaderInfo().bytesTotal);
  g.ticks(30);
  EXPECT_EQ(g.frame(), 1);
  EXPECT_TRUE(g.mt().hasEventListener(player::Event::ENTER_FRAME));
  ptest::holdLoading(*g.p, false);
  g.p->loadAll();
  g.ticks(1);  // the first enter-frame event with everything loaded
  EXPECT_FALSE(g.mt().hasEventListener(player::Event::ENTER_FRAME));
  g.ticks(1);
  // The listener goes on one tick and the playhead reaches frame 2 only on the next tick.
  EXPECT_EQ(g.frame(), 2);
}

TEST(Screens, IntroPlaysOnceWithItsSoundsAndStopsOnTheTitle) {
  Game g;
  g.ticks(1);  // loaded: play from the next tick
  g.ticks(5);
  EXPECT_EQ(g.frame(), 6);
  EXPECT_TRUE(playingSound(g, 69));
  g.ticks(71);
  EXPECT_EQ(g.frame(), 77);
  EXPECT_TRUE(playingSound(g, 72));
  g.toTitle();
  g.ticks(200);
  // After 200 more ticks the playhead is still on the title, so the intro does not loop.
  EXPECT_EQ(g.frame(), MainTimeline::kFrameTitle);
  // The state fields are untouched until a game starts.
  EXPECT_TRUE(g.mt().nivel.isUndefined());
  // controlcomprobar reads as NaN until a game sets it to 0.
  EXPECT_TRUE(std::isnan(g.mt().controlcomprobar));
}

TEST(Screens, JugarBuildsLevelZeroBeforeTheTapReturns) {
  Game g;
  g.toTitle();
  // The tap builds the board before it returns: the stage holds the main timeline plus 32 pieces,
  // one clock interval runs, and the time box stays empty until the first second.
  g.tap(kJugar);
  auto& mt = g.mt();
  EXPECT_EQ(g.frame(), MainTimeline::kFrameGame);
  EXPECT_FALSE(mt.isPlaying());
  EXPECT_EQ(mt.stage()->numChildren(), 33);
  EXPECT_EQ(text(mt.caja_nivel), "0");
  EXPECT_EQ(text(mt.caja_tiempo), "");
  EXPECT_EQ(mt.contador, Value(0));
  EXPECT_EQ(mt.controlcomprobar, 0);
  EXPECT_EQ(g.p->runningIntervals(), 1u);
  ASSERT_TRUE(mt.tuberiafin);
  EXPECT_EQ(mt.tuberiafin->currentFrame(), S_40::kFrameAtRest);
}

TEST(Screens, ScreensMakeTheirNamedObjectsAnewOnEveryEntry) {
  Game g;
  g.toGame();
  auto& mt = g.mt();
  // The first game screen's objects are kept so their identities can be compared after the closing
  // screen and a new game.
  auto caja301 = mt.caja_nivel;
  auto valve = mt.comprobar;
  auto boton = std::dynamic_pointer_cast<quelmoria_fla::S_40>(mt.tuberiafin)->botonsiguientenivel;
  // The end pipe's button is one object on both of its frames.
  mt.tuberiafin->gotoAndStop(S_40::kFramePassed);
  EXPECT_EQ(std::dynamic_pointer_cast<quelmoria_fla::S_40>(mt.tuberiafin)->botonsiguientenivel, boton);
  mt.tuberiafin->gotoAndStop(S_40::kFrameAtRest);
  // Lose the game: 60 ticks of the clock.
  g.wait(60000);
  ASSERT_EQ(g.frame(), MainTimeline::kFrameClosing);
  auto caja302 = mt.caja_nivel;
  EXPECT_NE(caja302, caja301);
  EXPECT_EQ(text(caja302), "");
  EXPECT_EQ(text(mt.caja_tiempo), "60");
  EXPECT_EQ(mt.panelfinal->currentFrame(), S_54::kFrameLost);
  EXPECT_EQ(mt.nuevo->listenerCount(player::MouseEvent::CLICK), 1u);
  g.tap(kNuevoJuego);
  ASSERT_EQ(g.frame(), MainTimeline::kFrameGame);
  EXPECT_NE(mt.caja_nivel, caja301);
  EXPECT_NE(mt.caja_nivel, caja302);
  // The valve is a new object with one click listener, so re-entering the game frame neither keeps
  // nor doubles the old listener.
  EXPECT_NE(mt.comprobar, valve);
  EXPECT_EQ(mt.comprobar->listenerCount(player::MouseEvent::CLICK), 1u);
  EXPECT_EQ(text(mt.caja_nivel), "0");
  EXPECT_EQ(g.p->runningIntervals(), 1u);
  // A second visit of the closing screen holds one listener on its own button.
  g.wait(60000);
  ASSERT_EQ(g.frame(), MainTimeline::kFrameClosing);
  EXPECT_EQ(mt.nuevo->listenerCount(player::MouseEvent::CLICK), 1u);
  g.tap(kNuevoJuego);
  EXPECT_EQ(g.frame(), MainTimeline::kFrameGame);
  EXPECT_EQ(g.p->runningIntervals(), 1u);
}

TEST(Screens, TaglineLoopsFrom125BackTo76) {
  Game g;
  // Advances until the main timeline reaches frame 139, giving up after 200 ticks.
  for (int k = 0; k < 200 && g.frame() < 139; ++k) g.ticks(1);
  std::shared_ptr<MovieClip> tagline;
  for (auto& c : g.mt().children())
    if (c->className() == "quelmoria_fla.S_22") tagline = std::dynamic_pointer_cast<MovieClip>(c);
  ASSERT_TRUE(tagline);
  // Starts above any real frame, so the minimum counts only the frames seen after the loop.
  int lowestAfterLoop = 1000;
  bool looped = false;
  for (int k = 0; k < 150; ++k) {
    int before = tagline->currentFrame();
    g.ticks(1);
    // Frame 125's script moves on at once, so 124 is followed by 76.
    if (before == 124) {
      looped = true;
      EXPECT_EQ(tagline->currentFrame(), 76);
    }
    if (looped) lowestAfterLoop = std::min(lowestAfterLoop, tagline->currentFrame());
  }
  EXPECT_TRUE(looped);
  // A lowest frame of exactly 76 shows that the loop never drops below its start.
  EXPECT_EQ(lowestAfterLoop, 76);
}

// ---- pieces and board ------------------------------------------------------------

TEST(Pieces, FourTapsFromEachStartRotation) {
  struct Case {
    double start;
    double reads[4];
  } cases[] = {{0, {-90, -180, 90, 0}}, {90, {0, -90, -180, 90}}, {-90, {-180, 90, 0, -90}}, {-180, {90, 0, -90, -180}}};
  Game g;
  g.toGame();
  for (auto& cs : cases) {
    auto p = g.piece(0);  // an elbow on level 0
    p->setRotation(cs.start);
    for (double want : cs.reads) {
      g.tap(cellX(0), cellY(0));
      EXPECT_EQ(p->rotation(), want) << "from " << cs.start;
    }
  }
}

TEST(Pieces, LockedOrFrameTwoPiecesIgnoreTapsAndCornersTurn) {
  Game g;
  g.toGame();
  auto p = g.piece(2);  // straight, row 0
  EXPECT_EQ(p->className(), "recta");
  EXPECT_EQ(p->currentFrame(), pieces::kFrameTurnable);
  EXPECT_FALSE(p->isPlaying());
  // Both frame 2 and the locked frame ignore the tap, leaving rotation 0 and the frame as set.
  for (int f : {2, pieces::kFrameLocked}) {
    p->gotoAndStop(f);
    g.tap(cellX(2), cellY(0));
    EXPECT_EQ(p->rotation(), 0);
    EXPECT_EQ(p->currentFrame(), f);
  }
  p->gotoAndStop(pieces::kFrameTurnable);
  g.tap(cellX(2) - 23, cellY(0) + 23);  // a transparent corner of the cell
  // A reading of -90 shows that the tap on the corner still reached the piece.
  EXPECT_EQ(p->rotation(), -90);
  // Re-entering frame 1 leaves a single listener.
  p->gotoAndStop(pieces::kFrameLocked);
  p->gotoAndStop(pieces::kFrameTurnable);
  EXPECT_EQ(p->listenerCount(player::MouseEvent::CLICK), 1u);
}

TEST(Pieces, DecorativeValvePieceCyclesItsFramesUnseen) {
  Game g;
  g.toTitle();
  std::shared_ptr<MovieClip> copia;
  // The decorative piece lies inside a button's records, not directly on the timeline, so the
  // records of each button are searched by class name.
  for (auto& c : g.mt().children())
    if (auto b = std::dynamic_pointer_cast<player::SimpleButton>(c))
      for (auto& r : b->records())
        if (r.obj->className() == "quelmoria_fla.rectacopia_34") copia = std::dynamic_pointer_cast<MovieClip>(r.obj);
  ASSERT_TRUE(copia);
  std::set<int> seen;
  for (int k = 0; k < 6; ++k) {
    g.ticks(1);
    seen.insert(copia->currentFrame());
  }
  // Six ticks show frames 1 to 3, so the clip cycles instead of stopping.
  EXPECT_EQ(seen, (std::set<int>{1, 2, 3}));
  EXPECT_EQ(copia->listenerCount(player::MouseEvent::CLICK), 1u);
}

TEST(Board, BuildOverAnEarlierBoardAndWaterLeavesThirtyTwoPiecesInOrder) {
  Game g;
  g.toGame();
  auto& mt = g.mt();
  // A failed check leaves one water clip on the stage, and the rebuild below must remove it to
  // leave 33 children.
  g.spoil(0, 3);
  g.tap(kValve);
  ASSERT_EQ(g.waterClips(), 1u);
  mt.verestenario(levels::disposiciones()[4]);
  auto& st = *mt.stage();
  ASSERT_EQ(st.numChildren(), 33);
  // Child 0 stays the main timeline, and children 1 to 32 are the pieces in row-major order of the
  // layout.
  EXPECT_EQ(st.getChildAt(0).get(), &mt);
  auto layout = levels::disposiciones()[4];
  for (int n = 0; n < 32; ++n) {
    EXPECT_EQ(st.getChildAt(n + 1), g.piece(n));
    // Layout value 1 gives a straight piece, and any other value gives an elbow.
    EXPECT_EQ(g.piece(n)->className(), layout[n / 4][n % 4] == 1 ? "recta" : "codo");
    EXPECT_EQ(g.piece(n)->currentFrame(), pieces::kFrameTurnable);
    EXPECT_FALSE(g.piece(n)->isPlaying());
  }
  // The build counter ii ends at 32, one for each piece.
  EXPECT_EQ(mt.ii, 32);
  EXPECT_EQ(mt.controlcomprobar, 0);
  struct {
    int n;
    double x, y;
  } at[] = {{0, 60, 70}, {3, 210, 70}, {4, 60, 120}, {31, 210, 420}};
  for (auto& a : at) {
    EXPECT_EQ(g.piece(a.n)->x(), a.x);
    EXPECT_EQ(g.piece(a.n)->y(), a.y);
  }
  // No class is set up again by a second board.
  auto order = g.p->classes().setUpOrder();
  EXPECT_EQ(std::count(order.begin(), order.end(), "codo"), 1);
  EXPECT_EQ(std::count(order.begin(), order.end(), "recta"), 1);
}

TEST(Board, ElbowStartRotationBoundaries) {
  struct Case {
    double d;  // Math.random() * 4
    double rotation;
  } cases[] = {{0, 0}, {std::nextafter(1.0, 0.0), 0}, {1, 90}, {2, -90}, {3, -90}, {std::nextafter(3.0, 4.0), -180}};
  Game g;
  g.toGame();
  for (auto& cs : cases) {
    // Every draw returns d / 4, so Math.random() * 4 equals d exactly.
    ptest::fixRandom(*g.p, [d = cs.d] { return d / 4; });
    g.mt().verestenario(levels::disposiciones()[0]);
    EXPECT_EQ(g.piece(0)->rotation(), cs.rotation) << "d = " << cs.d;
    EXPECT_EQ(g.piece(2)->rotation(), 0);  // straight pieces always start upright
  }
}

// ---- check ----------------------------------------------------------------------------

TEST(Check, RowMajorScanLocksUpToTheFirstWrongPiece) {
  Game g;
  g.toGame();
  auto sol = levels::soluciones()[0];
  auto locked = [&](int r, int c) { return g.piece(4 * r + c)->currentFrame() == pieces::kFrameLocked; };
  // Only (0, 1) wrong: nothing is locked, though the water meets (0, 3) first.
  g.solve();
  g.spoil(0, 1);
  g.tap(kValve);
  for (int n = 0; n < 32; ++n) EXPECT_EQ(g.piece(n)->currentFrame(), pieces::kFrameTurnable);
  EXPECT_EQ(g.waterClips(), 1u);
  EXPECT_EQ(g.mt().controlcomprobar, 0);
  // Only (3, 2) wrong: rows 0 to 2 and (3, 1) are locked, nothing further.
  g.mt().verestenario(levels::disposiciones()[0]);
  g.solve();
  g.spoil(3, 2);
  g.tap(kValve);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 4; ++c) {
      // Cells whose solution code is 6 are never locked; every other cell before (3, 2) in
      // row-major order is locked.
      bool want = sol[r][c] != 6 && (r < 3 || (r == 3 && c < 2));
      EXPECT_EQ(locked(r, c), want) << r << "," << c;
    }
  EXPECT_EQ(g.level(), 0);
  // A failed check keeps both the level and the running clock interval.
  EXPECT_EQ(g.p->runningIntervals(), 1u);
}

TEST(Check, AcceptedReadingsPerCode) {
  struct Case {
    int r, c;
    double rotation;
    bool passes;
  } cases[] = {
      {0, 2, 90, true},  {0, 2, -90, true}, {0, 2, 0, false},     {0, 2, 180, false},  // straight, code 5
      {2, 2, 0, true},   {2, 2, -180, true}, {2, 2, 90, false},                        // straight, code 4
      {1, 1, -90, true}, {1, 1, 90, false}, {1, 1, 180, false},                        // elbow, code 3
  };
  // Each case uses a fresh game with level 0 solved except for the one piece set here; the level
  // moving to 1 means the check passed.
  for (auto& cs : cases) {
    Game g;
    g.toGame();
    g.solve();
    g.piece(4 * cs.r + cs.c)->setRotation(cs.rotation);
    g.tap(kValve);
    EXPECT_EQ(g.level(), cs.passes ? 1 : 0) << cs.r << "," << cs.c << " at " << cs.rotation;
  }
}

TEST(Check, PassLocksThePathStopsTheClockAndShowsTheNextLevelButton) {
  Game g;
  g.toGame();
  // Three seconds go on the clock first, so the pass visibly resets contador to 0.
  g.wait(3000);
  g.solve();
  g.tap(kValve);
  auto& mt = g.mt();
  EXPECT_EQ(g.level(), 1);
  EXPECT_EQ(mt.contador, Value(0));
  EXPECT_EQ(mt.superado, 1);
  EXPECT_EQ(mt.controlcomprobar, 1);
  EXPECT_EQ(mt.tuberiafin->currentFrame(), S_40::kFramePassed);
  EXPECT_EQ(g.p->runningIntervals(), 0u);
  EXPECT_TRUE(playingSound(g, 119));
  // While the gate is shut the valve and both restarts do nothing.
  std::string shown = text(mt.caja_tiempo);
  g.tap(kValve);
  // The restart handlers are called directly, since the next-level button covers their buttons.
  player::MouseEvent click(player::MouseEvent::CLICK, 0, 0);
  mt.reiniciador(click);
  mt.empezador(click);
  EXPECT_EQ(g.level(), 1);
  EXPECT_EQ(g.waterClips(), 0u);
  EXPECT_EQ(g.piece(3)->currentFrame(), pieces::kFrameLocked);
  // Five more seconds leave the time box unchanged, so the clock is stopped.
  g.wait(5000);
  EXPECT_EQ(text(mt.caja_tiempo), shown);
  // The next-level button covers the restart buttons.
  g.tap(kReiniciarNivel);
  EXPECT_EQ(text(mt.caja_nivel), "1");
  EXPECT_EQ(mt.tuberiafin->currentFrame(), S_40::kFrameAtRest);
  EXPECT_EQ(mt.controlcomprobar, 0);
  // The next level starts one fresh interval with no sound playing, and the box reads "0" after
  // one second.
  EXPECT_EQ(g.p->runningIntervals(), 1u);
  EXPECT_TRUE(g.p->mixer().playing().empty());
  g.wait(1000);
  EXPECT_EQ(text(mt.caja_tiempo), "0");
}

TEST(Check, FailuresStackWaterClipsAndRestartsClearThem) {
  Game g;
  g.toGame();
  g.solve();
  // With one cell wrong the check fails and adds a water clip as child 33, at (160, 240) on frame
  // 2, with sound 29.
  g.spoil(7, 0);
  g.tap(kValve);
  auto first = std::dynamic_pointer_cast<agua>(g.p->stage().getChildAt(33));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->currentFrame(), 2);
  EXPECT_EQ(first->x(), 160);
  EXPECT_EQ(first->y(), 240);
  EXPECT_TRUE(playingSound(g, 29));
  // Before frame 13 the try-again button has no listener; the valve is still
  // reachable beyond the growing water.
  g.tap(kRetry);
  // y is unchanged, so the tap did not park the clip.
  EXPECT_EQ(first->y(), 240);
  g.tap(kValve);
  EXPECT_EQ(g.waterClips(), 2u);
  // Eleven ticks carry the first clip from frame 2 to frame 13, where it stops.
  g.ticks(11);
  EXPECT_EQ(first->currentFrame(), 13);
  EXPECT_FALSE(first->isPlaying());
  // On frame 13 the shield takes every other tap.
  double turn = g.piece(0)->rotation();  // off the path: still turnable
  g.tap(cellX(0), cellY(0));
  EXPECT_EQ(g.piece(0)->rotation(), turn);
  g.tap(kRetry);                   // the topmost clip's button
  auto second = std::dynamic_pointer_cast<agua>(g.p->stage().getChildAt(34));
  // Retry parks the clip at y -1000 instead of removing it, and stops its sound.
  EXPECT_EQ(second->y(), -1000);
  EXPECT_EQ(second->x(), 160);
  EXPECT_TRUE(g.p->mixer().playing().empty());
  // With the second clip parked, the next retry reaches the first.
  g.tap(kRetry);
  EXPECT_EQ(first->y(), -1000);
  EXPECT_EQ(g.p->stage().numChildren(), 35);  // parked, still children
  // A level restart removes the parked clips and leaves the stage at 33 children.
  g.tap(kReiniciarNivel);
  EXPECT_EQ(g.waterClips(), 0u);
  EXPECT_EQ(g.p->stage().numChildren(), 33);
}

// ---- restarts and the clock ---------------------------------------------------------

TEST(Clock, ReiniciarNivelKeepsTheCountReiniciarJuegoResetsIt) {
  Game g;
  // toLevel sets nivel and rebuilds directly, as the next-level button would.
  g.toLevel(3);
  auto& mt = g.mt();
  g.wait(25000);
  EXPECT_EQ(mt.contador, Value(25));
  auto old = g.piece(0);
  g.tap(kReiniciarNivel);
  // The restart built a new board: piece 0 is a different object.
  EXPECT_NE(g.piece(0), old);
  EXPECT_EQ(text(mt.caja_nivel), "3");
  EXPECT_EQ(mt.contador, Value(25));
  EXPECT_EQ(g.p->runningIntervals(), 1u);
  EXPECT_EQ(mt.i, 1);
  // A game restart resets the level and the count while one interval keeps running.
  g.tap(kReiniciarJuego);
  EXPECT_EQ(g.level(), 0);
  EXPECT_EQ(text(mt.caja_nivel), "0");
  EXPECT_EQ(mt.contador, Value(0));
  EXPECT_EQ(g.p->runningIntervals(), 1u);
}

TEST(Clock, SixtiethTickEndsTheGameOnTheLosingPanel) {
  Game g;
  g.toGame();
  auto& mt = g.mt();
  // The first tick fires at 1000 ms, so at 999 the box is still empty; tick n shows n - 1 up to
  // the 59th, which shows 58, and the 60th shows "60" and ends the game.
  g.wait(999);
  EXPECT_EQ(text(mt.caja_tiempo), "");
  for (int s = 0; s < 60; ++s) {
    g.wait(1000);
    if (s < 59) {
      EXPECT_EQ(text(mt.caja_tiempo), std::to_string(s));
    }
  }
  EXPECT_EQ(g.frame(), MainTimeline::kFrameClosing);
  // Only the main timeline stays on the stage.
  EXPECT_EQ(g.p->stage().numChildren(), 1);
  EXPECT_EQ(text(mt.caja_tiempo), "60");
  EXPECT_EQ(text(mt.caja_nivel), "");
  EXPECT_EQ(mt.panelfinal->currentFrame(), S_54::kFrameLost);
  EXPECT_EQ(g.p->runningIntervals(), 0u);
  // Five more seconds stay on the closing screen, since no interval is left to fire.
  g.wait(5000);
  EXPECT_EQ(g.frame(), MainTimeline::kFrameClosing);
}

TEST(Clock, PassingTheTenthLevelEndsOnTheWinningPanel) {
  Game g;
  // One pass from level 9 makes the level 10, and the next-level button then ends the game.
  g.toLevel(9);
  auto& mt = g.mt();
  g.solve();
  g.tap(kValve);
  EXPECT_EQ(g.level(), 10);
  g.tap(kNextLevel);
  EXPECT_EQ(g.frame(), MainTimeline::kFrameClosing);
  EXPECT_EQ(text(mt.caja_nivel), "10");
  // The time box reads "0" because the pass reset the count.
  EXPECT_EQ(text(mt.caja_tiempo), "0");
  EXPECT_EQ(mt.panelfinal->currentFrame(), S_54::kFrameWon);
  EXPECT_EQ(g.p->runningIntervals(), 0u);
  EXPECT_EQ(g.p->stage().numChildren(), 1);
  g.tap(kNuevoJuego);
  EXPECT_EQ(g.frame(), MainTimeline::kFrameGame);
  EXPECT_EQ(g.level(), 0);
}

}  // namespace
