// Listeners, taps on buttons and their bubbling, ENTER_FRAME.
#include <gtest/gtest.h>

#include <cmath>

#include "player/player.h"
#include "tests/player_test_util.h"

using namespace player;
using ptest::Ear;

namespace {

TEST(Listeners, SameObjectAndMethodIsOneListener) {
  Ear a{"a"}, b{"b"};
  struct Case {
    std::vector<std::pair<Ear*, bool>> adds;  // (object, use `other` instead of `on`)
    size_t listeners;
  } cases[] = {
      {{{&a, false}, {&a, false}}, 1},
      {{{&a, false}, {&a, true}}, 2},
      {{{&a, false}, {&b, false}}, 2},
      {{{&a, false}, {&b, false}, {&a, false}, {&b, false}}, 2},
  };
  for (auto& c : cases) {
    EventDispatcher d;
    a.heard = b.heard = 0;
    for (auto [ear, other] : c.adds) {
      if (other)
        d.addEventListener("x", ear, &Ear::other);
      else
        d.addEventListener("x", ear, &Ear::on);
    }
    EXPECT_EQ(d.listenerCount("x"), c.listeners);
    Event e("x");
    d.dispatchLocal(e);
    EXPECT_EQ(static_cast<size_t>(a.heard + b.heard), c.listeners);
    EXPECT_EQ(d.listenerCount("y"), 0u);  // per event type
  }
}

// Listeners are Objects, tracked however they are owned; no part of an
// object is copied off it.
static_assert(!std::is_copy_constructible_v<EventDispatcher> && !std::is_copy_assignable_v<EventDispatcher>);
static_assert(!std::is_copy_constructible_v<Object> && !std::is_copy_assignable_v<Object>);

TEST(Listeners, OneNobodySharesIsForgottenWhenItGoes) {
  EventDispatcher d;
  auto owned = std::make_unique<Ear>("owned");
  Ear kept{"kept"};
  d.addEventListener("x", owned.get(), &Ear::on);
  d.addEventListener("x", &kept, &Ear::on);
  owned.reset();
  EXPECT_EQ(d.listenerCount("x"), 1u);
  Event e("x");
  d.dispatchLocal(e);
  EXPECT_EQ(kept.heard, 1);
}

TEST(Listeners, RemoveOnlyTheMatchingOne) {
  EventDispatcher d;
  Ear a{"a"}, b{"b"};
  d.addEventListener("x", &a, &Ear::on);
  d.addEventListener("x", &a, &Ear::other);
  d.addEventListener("x", &b, &Ear::on);
  d.removeEventListener("x", &a, &Ear::on);
  d.removeEventListener("y", &b, &Ear::on);  // other type: no effect
  EXPECT_EQ(d.listenerCount("x"), 2u);
  d.removeEventListener("x", &a, &Ear::other);
  d.removeEventListener("x", &b, &Ear::on);
  EXPECT_FALSE(d.hasEventListener("x"));
}

// Removal inside a dispatch takes effect at once; additions from the next one.
struct Remover : Object {
  explicit Remover(EventDispatcher* dd, Ear* v = nullptr, Ear* a = nullptr) : d(dd), victim(v), added(a) {}
  EventDispatcher* d = nullptr;
  Ear* victim = nullptr;
  Ear* added = nullptr;
  int heard = 0;
  void selfRemove(Event&) {
    ++heard;
    d->removeEventListener("x", this, &Remover::selfRemove);
  }
  void removeOther(Event&) {
    ++heard;
    d->removeEventListener("x", victim, &Ear::on);
  }
  void addOther(Event&) {
    ++heard;
    d->addEventListener("x", added, &Ear::on);
  }
};

TEST(Listeners, RemoveAndAddDuringDispatch) {
  EventDispatcher d;
  Ear later{"later"}, fresh{"fresh"};
  Remover self{&d}, other{&d, &later}, adder{&d, nullptr, &fresh};
  d.addEventListener("x", &self, &Remover::selfRemove);
  d.addEventListener("x", &other, &Remover::removeOther);
  d.addEventListener("x", &adder, &Remover::addOther);
  d.addEventListener("x", &later, &Ear::on);
  for (int i = 0; i < 3; ++i) {
    Event e("x");
    d.dispatchLocal(e);
  }
  EXPECT_EQ(self.heard, 1);
  EXPECT_EQ(other.heard, 3);
  EXPECT_EQ(later.heard, 0);  // removed before its turn
  EXPECT_EQ(fresh.heard, 2);  // added during the first dispatch, heard from the second
  EXPECT_EQ(d.listenerCount("x"), 3u);
}

// button btn inside clip inner inside clip outer on the main timeline.
const char* kNested = R"({"characters":[
  {"id":1,"type":"rect","bounds":[0,0,20,20]},
  {"id":10,"type":"button","records":[{"char":1,"states":["up","over","down","hit"]}]},
  {"id":12,"type":"clip","lives":[{"depth":1,"char":10,"name":"btn","x":5,"y":5}]},
  {"id":11,"type":"clip","lives":[{"depth":1,"char":12,"name":"inner","x":10,"y":10}]},
  {"id":0,"type":"clip","lives":[{"depth":1,"char":11,"name":"outer","x":100,"y":100}]}]})";

TEST(Click, BubblesFromButtonThroughEveryClipToStage) {
  Player p(ptest::movieFrom(kNested), {});
  p.start();
  auto outer = std::dynamic_pointer_cast<MovieClip>(p.root()->getChildByName("outer"));
  ASSERT_TRUE(outer);
  auto inner = std::dynamic_pointer_cast<MovieClip>(outer->getChildByName("inner"));
  ASSERT_TRUE(inner);
  auto btn = std::dynamic_pointer_cast<SimpleButton>(inner->getChildByName("btn"));
  ASSERT_TRUE(btn);
  // Undeclared names land in dynamic properties.
  EXPECT_EQ(p.root()->getProperty("outer").toObject(), outer);

  std::vector<std::string> log;
  Ear eb{"btn", &log}, ei{"inner", &log}, eo{"outer", &log}, er{"root", &log}, es{"stage", &log};
  btn->addEventListener(MouseEvent::CLICK, &eb, &Ear::click);
  inner->addEventListener(MouseEvent::CLICK, &ei, &Ear::click);
  outer->addEventListener(MouseEvent::CLICK, &eo, &Ear::click);
  p.root()->addEventListener(MouseEvent::CLICK, &er, &Ear::click);
  p.stage().addEventListener(MouseEvent::CLICK, &es, &Ear::on);

  p.tap(120, 120);  // btn covers stage (115..135, 115..135)
  EXPECT_EQ(log, (std::vector<std::string>{"btn", "inner", "outer", "root", "stage"}));
  for (Ear* e : {&eb, &ei, &eo, &er, &es}) EXPECT_EQ(e->lastTarget, btn.get()) << e->name;
  EXPECT_EQ(ei.lastCurrent, inner.get());
  EXPECT_EQ(es.lastCurrent, &p.stage());

  log.clear();
  p.tap(112, 112);  // inside outer's space but on no button
  EXPECT_TRUE(log.empty());
}

// low: a 100x100 button with a listener; shield: the same button drawn at
// opacity 0 over its right half, without a listener; small: a button whose
// hit area lies beside its drawn art; edge: a button in the bottom-right
// corner that reaches past the stage (280..380 x 440..540).
const char* kStacked = R"({"characters":[
  {"id":1,"type":"rect","bounds":[0,0,100,100]},
  {"id":2,"type":"rect","bounds":[0,0,20,20]},
  {"id":10,"type":"button","records":[{"char":1,"states":["up","over","down","hit"]}]},
  {"id":11,"type":"button","records":[{"char":2,"states":["up","over","down"]},
                                      {"char":2,"states":["hit"],"x":30}]},
  {"id":0,"type":"clip","lives":[
    {"depth":1,"char":10,"name":"low"},
    {"depth":2,"char":10,"name":"shield","x":50,"alpha":0},
    {"depth":3,"char":11,"name":"small","y":150},
    {"depth":4,"char":10,"name":"edge","x":280,"y":440}]}]})";

struct Buttons {
  Player p{ptest::movieFrom(kStacked), {}};
  std::vector<std::string> log;
  Ear low{"low", &log}, root{"root", &log};
  Buttons() {
    p.start();
    button("low")->addEventListener(MouseEvent::CLICK, &low, &Ear::click);
    p.root()->addEventListener(MouseEvent::CLICK, &root, &Ear::click);
  }
  std::shared_ptr<SimpleButton> button(const std::string& n) {
    return std::dynamic_pointer_cast<SimpleButton>(p.root()->getChildByName(n));
  }
  std::string rootTarget() {
    for (auto& c : p.root()->children())
      if (c.get() == root.lastTarget) return c->name();
    return "";
  }
};

TEST(Click, TopmostButtonTakesTheTapEvenAtOpacityZero) {
  struct Case {
    double x, y;
    const char* target;  // "" = no tap
  } cases[] = {
      {25, 50, "low"},   {75, 50, "shield"}, {125, 50, "shield"}, {175, 50, ""},
      {10, 160, ""},     {40, 160, "small"}, {25, 300, ""},
  };
  for (auto& c : cases) {
    Buttons b;
    ASSERT_EQ(b.button("shield")->alpha256(), 0);
    b.p.tap(c.x, c.y);
    std::string want = c.target;
    EXPECT_EQ(b.low.heard, want == "low" ? 1 : 0) << c.x << "," << c.y;
    EXPECT_EQ(b.root.heard, want.empty() ? 0 : 1) << c.x << "," << c.y;
    if (!want.empty()) {
      EXPECT_EQ(b.rootTarget(), want) << c.x << "," << c.y;
    }
  }
}

// One pointer step: d(own), m(ove) or u(p) at a stage point.
struct Step {
  char kind;
  double x, y;
};

// Pointer steps and the clicks they should make.
struct Gesture {
  std::vector<Step> steps;
  int clicks;
};

void play(Player& p, const std::vector<Step>& steps) {
  for (auto& s : steps) {
    if (s.kind == 'd') p.pointerDown(s.x, s.y);
    if (s.kind == 'm') p.pointerMove(s.x, s.y);
    if (s.kind == 'u') p.pointerUp(s.x, s.y);
  }
}

TEST(Click, PressAndReleaseMustMeetOnTheSameButton) {
  const Gesture cases[] = {
      {{{'d', 25, 50}, {'u', 25, 50}}, 1},
      {{{'d', 25, 50}, {'u', 75, 50}}, 0},  // low, then shield
      {{{'d', 75, 50}, {'u', 25, 50}}, 0},
      {{{'d', 25, 50}, {'m', 300, 300}, {'m', 20, 20}, {'u', 20, 20}}, 1},
      {{{'d', 300, 300}, {'u', 25, 50}}, 0},
      {{{'u', 25, 50}}, 0},
  };
  for (auto& c : cases) {
    Buttons b;
    play(b.p, c.steps);
    EXPECT_EQ(b.low.heard, c.clicks);
    EXPECT_EQ(b.root.heard, c.clicks);
  }
}

TEST(Click, HoverAndPressSwitchTheShownState) {
  Buttons b;
  auto low = b.button("low");
  EXPECT_EQ(low->shownState(), SimpleButton::Up);
  b.p.pointerMove(25, 50);
  EXPECT_EQ(low->shownState(), SimpleButton::Over);
  b.p.pointerDown(25, 50);
  EXPECT_EQ(low->shownState(), SimpleButton::Down);
  b.p.pointerMove(300, 300);
  EXPECT_EQ(low->shownState(), SimpleButton::Up);
  b.p.pointerMove(25, 50);
  EXPECT_EQ(low->shownState(), SimpleButton::Down);
  b.p.pointerUp(25, 50);
  EXPECT_EQ(low->shownState(), SimpleButton::Over);
}

TEST(Click, NothingOutsideTheStageTakesInput) {
  const Gesture cases[] = {
      {{{'d', 300, 460}, {'u', 300, 460}}, 1},
      {{{'d', 319.9, 479.9}, {'u', 319.9, 479.9}}, 1},
      {{{'d', 330, 460}, {'u', 330, 460}}, 0},    // beside the stage, on the button's art
      {{{'d', 300, 490}, {'u', 300, 490}}, 0},    // below it
      {{{'d', 320, 460}, {'u', 320, 460}}, 0},    // the right edge is outside
      {{{'d', 300, 480}, {'u', 300, 480}}, 0},
      {{{'d', 300, 460}, {'u', 300, 500}}, 0},    // pressed inside, released outside
      {{{'d', 300, 500}, {'u', 300, 460}}, 0},    // and the other way
      {{{'d', 300, 460}, {'m', 300, 500}, {'m', 300, 460}, {'u', 300, 460}}, 1},
      {{{'d', -5, 50}, {'u', -5, 50}}, 0},        // left of low's art, which starts at 0
      {{{'d', NAN, NAN}, {'u', NAN, NAN}}, 0},
  };
  for (auto& c : cases) {
    Buttons b;
    Ear edge{"edge"};
    b.button("edge")->addEventListener(MouseEvent::CLICK, &edge, &Ear::click);
    play(b.p, c.steps);
    EXPECT_EQ(edge.heard, c.clicks) << c.steps[0].x << "," << c.steps[0].y;
    EXPECT_EQ(b.root.heard, c.clicks);
  }
}

TEST(Click, LeavingTheStageEndsTheHover) {
  Buttons b;
  auto edge = b.button("edge");
  b.p.pointerMove(300, 460);
  EXPECT_EQ(edge->shownState(), SimpleButton::Over);
  b.p.pointerMove(300, 500);  // still over the button's art
  EXPECT_EQ(edge->shownState(), SimpleButton::Up);
  b.p.pointerMove(300, 460);
  b.p.pointerDown(300, 460);
  EXPECT_EQ(edge->shownState(), SimpleButton::Down);
  b.p.pointerMove(340, 460);
  EXPECT_EQ(edge->shownState(), SimpleButton::Up);
  b.p.pointerUp(340, 460);
  EXPECT_EQ(edge->shownState(), SimpleButton::Up);
  // A display change under a pointer resting outside finds nothing either.
  b.p.frameTick();
  EXPECT_EQ(edge->shownState(), SimpleButton::Up);
  b.p.pointerMove(-1, 50);
  EXPECT_EQ(b.button("low")->shownState(), SimpleButton::Up);
}

// A pointer resting on the stage is tested again only when what a point may
// hit changed: artwork moving beside a button leaves it be; the button moving
// away from under the pointer, or coming back, does not.
TEST(Click, ARestingPointerFollowsOnlyWhatAPointMayHit) {
  Player p{ptest::movieFrom(R"({"characters":[
    {"id":1,"type":"rect","bounds":[0,0,100,100]},
    {"id":2,"type":"rect","bounds":[0,0,10,10]},
    {"id":10,"type":"button","records":[{"char":1,"states":["up","over","down","hit"]}]},
    {"id":20,"type":"clip","frames":4,"lives":[
      {"depth":1,"char":2,"from":1,"to":4,"tween":true,"keys":[{"f":1,"x":0},{"f":4,"x":90}]}]},
    {"id":21,"type":"clip","frames":4,"lives":[
      {"depth":1,"char":10,"name":"btn","from":1,"to":4,"keys":[{"f":1,"x":0},{"f":3,"x":200},{"f":4,"x":0}]}]},
    {"id":0,"type":"clip","lives":[{"depth":1,"char":20,"name":"art","y":300},{"depth":2,"char":21,"name":"mover"}]}]})"),
           {}};
  p.start();
  auto mover = std::dynamic_pointer_cast<MovieClip>(p.root()->getChildByName("mover"));
  auto btn = std::dynamic_pointer_cast<SimpleButton>(mover->getChildByName("btn"));
  ASSERT_TRUE(btn);
  mover->stop();
  p.pointerMove(50, 50);
  EXPECT_EQ(btn->shownState(), SimpleButton::Over);
  uint64_t hit = p.stage().hitVersion(), shown = p.displayVersion();
  for (int k = 0; k < 3; ++k) p.frameTick();  // only the artwork moves
  EXPECT_GT(p.displayVersion(), shown);
  EXPECT_EQ(p.stage().hitVersion(), hit);
  mover->play();
  const unsigned states[] = {SimpleButton::Over, SimpleButton::Up, SimpleButton::Over};  // frames 2, 3, 4
  for (unsigned s : states) {
    p.frameTick();
    EXPECT_EQ(btn->shownState(), s) << mover->currentFrame();
  }
}

// A handler that removes its own button from the display list.
struct Remove : Object {
  explicit Remove(Player* pp) : p(pp) {}
  Player* p = nullptr;
  int heard = 0;
  void click(MouseEvent&) {
    ++heard;
    while (p->root()->numChildren() > 0) p->root()->removeChildAt(0);
  }
};

TEST(Click, HandlerThatRemovesTheButtonStillBubbles) {
  Buttons b;
  Remove r{&b.p};
  b.button("low")->addEventListener(MouseEvent::CLICK, &r, &Remove::click);
  b.p.tap(25, 50);
  EXPECT_EQ(r.heard, 1);
  EXPECT_EQ(b.low.heard, 1);
  EXPECT_EQ(b.root.heard, 1);
  b.p.tap(25, 50);
  EXPECT_EQ(r.heard, 1);
}

// ---- ENTER_FRAME ---------------------------------------------------------------------

class Ticker : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Ticker";
  int ticks = 0;
  void onEnter(Event&) { ++ticks; }
};

// Listens from its constructor, before anything owns it.
class EagerTicker : public Ticker {
 public:
  static constexpr const char* kClassName = "test.EagerTicker";
  EagerTicker() { addEventListener(Event::ENTER_FRAME, static_cast<Ticker*>(this), &Ticker::onEnter); }
};

const char* kThreeFrames = R"({"bindings":[{"frame":1,"char":3,"class":"test.Ticker"},
                                           {"frame":1,"char":4,"class":"test.EagerTicker"}],
  "characters":[{"id":3,"type":"clip","frames":3},{"id":4,"type":"clip","frames":3},
                {"id":0,"type":"clip","frames":1}]})";

TEST(EnterFrame, OncePerTickWhetherPlayingOrStanding) {
  ClassRegistry reg;
  reg.define<Ticker>();
  reg.define<EagerTicker>();
  Player p(ptest::movieFrom(kThreeFrames), std::move(reg));
  p.start();
  auto playing = p.create<Ticker>(), standing = p.create<Ticker>(), offList = p.create<Ticker>();
  auto eager = p.create<EagerTicker>();
  ASSERT_TRUE(playing && standing && offList && eager);
  p.stage().addChild(playing);
  p.stage().addChild(standing);
  p.stage().addChild(eager);
  standing->stop();
  offList->stop();
  for (auto& t : {playing, standing, offList}) {
    t->addEventListener(Event::ENTER_FRAME, t.get(), &Ticker::onEnter);
    t->addEventListener(Event::ENTER_FRAME, t.get(), &Ticker::onEnter);  // no effect
  }
  for (int i = 0; i < 5; ++i) p.frameTick();
  EXPECT_EQ(playing->ticks, 5);
  EXPECT_EQ(standing->ticks, 5);
  EXPECT_EQ(offList->ticks, 5);
  EXPECT_EQ(eager->ticks, 5);
  EXPECT_EQ(playing->currentFrame(), 3);  // 1 + 5 ticks, looped
  EXPECT_EQ(standing->currentFrame(), 1);

  standing->removeEventListener(Event::ENTER_FRAME, standing.get(), &Ticker::onEnter);
  p.frameTick();
  EXPECT_EQ(standing->ticks, 5);
  EXPECT_EQ(playing->ticks, 6);
}

}  // namespace
