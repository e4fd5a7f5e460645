// Timelines: placements across frames, named fields, frame scripts inside
// moves, playback, instances made by scripts, class set-up, intervals.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "player/player.h"
#include "player/render.h"
#include "player/script.h"
#include "tests/player_test_util.h"

using namespace player;

namespace {

// Character 3, bound to Scripted: `keeper` lives on frames 1-2, `fresh` only
// on frame 2, a rectangle only on frame 3. Frame 1 starts sound 50, frame 2
// sound 51.
const char* kMovie = R"({
  "sounds":[{"id":50,"file":"a.wav"},{"id":51,"file":"b.wav"}],
  "bindings":[{"frame":1,"char":3,"class":"test.Scripted"},
              {"frame":1,"char":5,"class":"test.Early"},
              {"frame":2,"char":6,"class":"test.Late"}],
  "characters":[
    {"id":1,"type":"rect","bounds":[0,0,10,10]},
    {"id":2,"type":"clip"},
    {"id":3,"type":"clip","frames":3,"labels":{"fin":3},"lives":[
      {"depth":1,"char":2,"from":1,"to":2,"name":"keeper","keys":[{"f":1,"x":5},{"f":2,"x":7}]},
      {"depth":2,"char":2,"from":2,"to":2,"name":"fresh"},
      {"depth":3,"char":1,"from":3,"to":3}],
     "sounds":[{"frame":1,"sound":50},{"frame":2,"sound":51}]},
    {"id":5,"type":"clip"},
    {"id":6,"type":"clip"},
    {"id":0,"type":"clip","frames":4,"lives":[
      {"depth":1,"char":6,"from":3,"to":3,"name":"late"}]}]})";

struct Entry {
  int frame;
  MovieClip* keeper;
  MovieClip* fresh;
  int children;
  bool operator==(const Entry&) const = default;
};

class Scripted : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Scripted";
  MovieClipPtr keeper, fresh;
  std::vector<Entry> entries;
  static player::FieldList<Scripted> fields() { return {PLAYER_FIELD(Scripted, keeper), PLAYER_FIELD(Scripted, fresh)}; }
  Scripted() {
    addFrameScript(0, &Scripted::frame1, 1, &Scripted::frame2, 2, &Scripted::frame3);
  }
  void frame1() { log(1); }
  void frame2() { log(2); }
  void frame3() { log(3); }
  void log(int f) {
    EXPECT_EQ(currentFrame(), f);
    entries.push_back({f, keeper.get(), fresh.get(), numChildren()});
  }
};

int g_constructed = 0;
class Early : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Early";
};
class Late : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Late";
  Late() { ++g_constructed; }
};

struct Fixture {
  std::unique_ptr<Player> p;
  Fixture() {
    ClassRegistry reg;
    reg.define<Scripted>();
    reg.define<Early>();
    reg.define<Late>();
    auto m = ptest::movieFrom(kMovie);
    ptest::fillSound(m->sounds[50], 44100, 1, 44100, 1000);
    ptest::fillSound(m->sounds[51], 44100, 1, 44100, 1000);
    p = std::make_unique<Player>(m, std::move(reg));
    p->start();
    p->root()->stop();
  }
  int voices(int sound) {
    int n = 0;
    for (auto& v : p->mixer().playing()) n += v.sound == sound;
    return n;
  }
};

TEST(Instance, CreatedOnFrameOneWithChildrenSoundAndScript) {
  Fixture f;
  auto s = f.p->create<Scripted>();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->currentFrame(), 1);
  EXPECT_EQ(s->totalFrames(), 3);
  ASSERT_TRUE(s->keeper);
  EXPECT_EQ(s->getChildByName("keeper"), s->keeper);
  EXPECT_EQ(s->keeper->x(), 5);
  EXPECT_EQ(s->entries, (std::vector<Entry>{{1, s->keeper.get(), nullptr, 1}}));
  EXPECT_EQ(f.voices(50), 1);
  EXPECT_EQ(s->x(), 0);
  EXPECT_EQ(s->y(), 0);
  EXPECT_EQ(s->rotation(), 0);
  EXPECT_EQ(s->parent(), nullptr);
  EXPECT_EQ(s->stage(), nullptr);
  EXPECT_EQ(s->className(), "test.Scripted");

  EXPECT_THROW(f.p->createByClass("test.Nadie"), ScriptError);
}

TEST(Timeline, IdentityAcrossFramesAndRecreationOnReentry) {
  Fixture f;
  auto s = f.p->create<Scripted>();
  auto keeper = s->keeper;

  s->gotoAndStop(2);
  ASSERT_TRUE(s->fresh);
  auto fresh1 = s->fresh;
  EXPECT_EQ(s->entries.back(), (Entry{2, keeper.get(), fresh1.get(), 2}));
  EXPECT_EQ(keeper->x(), 7);  // moved by frame 2's placement, same object

  s->gotoAndStop(1);
  EXPECT_EQ(s->keeper, keeper);
  EXPECT_EQ(s->numChildren(), 1);
  EXPECT_EQ(fresh1->parent(), nullptr);

  s->gotoAndStop(2);  // re-entry: fresh is made anew, keeper stays
  EXPECT_EQ(s->keeper, keeper);
  ASSERT_TRUE(s->fresh);
  EXPECT_NE(s->fresh, fresh1);
  EXPECT_EQ(s->getChildByName("fresh"), s->fresh);
  EXPECT_EQ(s->entries.back(), (Entry{2, keeper.get(), s->fresh.get(), 2}));

  s->gotoAndStop(3);  // keeper's life ends
  EXPECT_EQ(s->numChildren(), 1);
  EXPECT_EQ(keeper->parent(), nullptr);
  s->gotoAndStop(1);  // a new life of keeper
  ASSERT_TRUE(s->keeper);
  EXPECT_NE(s->keeper, keeper);
  EXPECT_EQ(s->entries.back().keeper, s->keeper.get());
  EXPECT_EQ(s->entries.back().children, 1);
}

TEST(Timeline, ScriptObjectsStayAboveTimelineObjects) {
  Fixture f;
  auto s = f.p->create<Scripted>();
  auto mine = std::make_shared<Shape>();
  s->addChild(mine);
  s->gotoAndStop(2);
  ASSERT_EQ(s->numChildren(), 3);
  EXPECT_EQ(s->getChildAt(0), s->keeper);
  EXPECT_EQ(s->getChildAt(1), s->fresh);
  EXPECT_EQ(s->getChildAt(2), mine);
}

// Lives that come and go around lives that stay, and an object a script
// added: the staying objects keep their identity, everything stays in depth
// order below the script's object, whatever the number of lives.
TEST(Timeline, ManyLivesComeAndGoAroundThoseThatStay) {
  constexpr int kLives = 600;
  std::string lives;
  for (int d = 1; d <= kLives; ++d) {
    if (d > 1) lives += ',';
    bool stays = d % 2 == 0;
    lives += R"({"depth":)" + std::to_string(d) + R"(,"char":1,"from":)" + (stays ? "1" : "2") + R"(,"to":)" +
             (stays ? "3" : "2") + R"(,"keys":[{"f":1,"x":)" + std::to_string(d) + "}]}";
  }
  Player p(ptest::movieFrom(R"({"characters":[{"id":1,"type":"rect","bounds":[0,0,4,4]},{"id":2,"type":"clip","frames":3,"lives":[)" +
                            lives + R"(]},{"id":0,"type":"clip"}]})"),
           {});
  p.start();
  auto clip = std::dynamic_pointer_cast<MovieClip>(p.instantiate(2));
  ASSERT_TRUE(clip);
  auto mine = clip->addChild(std::make_shared<Shape>());
  auto depths = [&] {
    std::vector<int> d;
    for (auto& c : clip->children()) d.push_back(c->depth());
    return d;
  };
  auto expected = [&](bool odd) {
    std::vector<int> d;
    for (int k = 1; k <= kLives; ++k)
      if (odd || k % 2 == 0) d.push_back(k);
    d.push_back(0);
    return d;
  };
  EXPECT_EQ(depths(), expected(false));
  std::vector<DisplayObject*> stayers;
  for (auto& c : clip->children()) stayers.push_back(c.get());
  stayers.pop_back();
  for (int frame : {2, 3, 2, 1}) {
    clip->gotoAndStop(frame);
    EXPECT_EQ(depths(), expected(frame == 2)) << "frame " << frame;
    EXPECT_EQ(clip->children().back(), mine);
    std::vector<DisplayObject*> even;
    for (auto& c : clip->children())
      if (c->depth() % 2 == 0 && c->depth() > 0) {
        even.push_back(c.get());
        EXPECT_EQ(c->x(), c->depth());
      }
    EXPECT_EQ(even, stayers) << "frame " << frame;
  }
}

// Exposes a container's insertions to compare a frame's batch with one by one.
struct Inserter : MovieClip {
  using DisplayObjectContainer::insertAllByDepth;
  using DisplayObjectContainer::insertByDepth;
};

// A shape as a timeline would place it at a depth.
struct PlacedShape : Shape {
  explicit PlacedShape(int depth) { depth_ = depth; }
};

// A frame's new objects go in together; they must land where inserting them
// one by one puts them, among children in any order (a script may have
// moved some) and with script objects (depth 0), for lives sharing a depth too.
TEST(Timeline, NewObjectsLandWhereOneByOneInsertionPutsThem) {
  std::mt19937 rng(16);
  auto shapeAt = [](int depth) {
    return std::make_shared<PlacedShape>(depth);
  };
  auto order = [](const DisplayObjectContainer& c) {
    std::vector<DisplayObject*> v;
    for (auto& o : c.children()) v.push_back(o.get());
    return v;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<DisplayObjectPtr> olds, made;
    for (size_t n = rng() % 9; n > 0; --n) olds.push_back(shapeAt(static_cast<int>(rng() % 8)));
    std::vector<int> fresh(rng() % 7);
    for (int& d : fresh) d = 1 + static_cast<int>(rng() % 7);
    if (round % 2) std::sort(fresh.begin(), fresh.end());  // unsorted ones go in one by one
    for (int d : fresh) made.push_back(shapeAt(d));
    Inserter batch, single;
    for (auto& o : olds) batch.addChild(o);
    batch.insertAllByDepth(made);
    for (auto& m : made) EXPECT_EQ(m->parent(), &batch);
    auto got = order(batch);
    for (auto& o : olds) single.addChild(o);
    for (auto& m : made) single.insertByDepth(m);
    EXPECT_EQ(got, order(single)) << "round " << round;
  }
}

TEST(Timeline, ScriptsRunInsideMovesAndNotOnMovesToTheSameFrame) {
  struct Case {
    const char* what;
    int from;
    std::function<void(MovieClip&)> move;
    int to;  // 0: no entry
  } cases[] = {
      {"nextFrame", 1, [](MovieClip& c) { c.nextFrame(); }, 2},
      {"prevFrame", 2, [](MovieClip& c) { c.prevFrame(); }, 1},
      {"gotoAndStop", 1, [](MovieClip& c) { c.gotoAndStop(3); }, 3},
      {"gotoAndPlay", 3, [](MovieClip& c) { c.gotoAndPlay(2); }, 2},
      {"label", 1, [](MovieClip& c) { c.gotoAndStop("fin"); }, 3},
      {"beyond the end", 1, [](MovieClip& c) { c.gotoAndStop(99); }, 3},
      {"same frame stop", 2, [](MovieClip& c) { c.gotoAndStop(2); }, 0},
      {"same frame play", 2, [](MovieClip& c) { c.gotoAndPlay(2); }, 0},
      {"nextFrame at the end", 3, [](MovieClip& c) { c.nextFrame(); }, 0},
      {"prevFrame at the start", 1, [](MovieClip& c) { c.prevFrame(); }, 0},
  };
  for (auto& c : cases) {
    Fixture f;
    auto s = f.p->create<Scripted>();
    s->gotoAndStop(c.from);
    size_t before = s->entries.size();
    int sounds = f.voices(50) + f.voices(51);
    c.move(*s);
    if (c.to == 0) {
      EXPECT_EQ(s->entries.size(), before) << c.what;
      EXPECT_EQ(f.voices(50) + f.voices(51), sounds) << c.what;
      EXPECT_EQ(s->currentFrame(), c.from) << c.what;
    } else {
      ASSERT_EQ(s->entries.size(), before + 1) << c.what;
      EXPECT_EQ(s->entries.back().frame, c.to) << c.what;
      EXPECT_EQ(s->currentFrame(), c.to) << c.what;
    }
  }
  EXPECT_THROW(Fixture().p->create<Scripted>()->gotoAndStop("nada"), ScriptError);
}

TEST(Timeline, EachEntryStartsANewCopyOfItsSound) {
  Fixture f;
  auto s = f.p->create<Scripted>();
  EXPECT_EQ(f.voices(51), 0);
  s->gotoAndStop(2);
  EXPECT_EQ(f.voices(51), 1);
  s->gotoAndStop(2);
  EXPECT_EQ(f.voices(51), 1);
  s->gotoAndStop(1);
  s->gotoAndStop(2);
  EXPECT_EQ(f.voices(51), 2);
  EXPECT_EQ(f.voices(50), 2);
  // A sound plays on whatever happens to the clip that started it.
  f.p->stage().addChild(s);
  f.p->stage().removeChild(s);
  s.reset();
  EXPECT_EQ(f.voices(51), 2);
}

// Clip 7 starts sounds 1 to 40 on its frame 2; the main timeline places it 50
// times. One tick honours the mixer's 32 voices' worth, the first in order;
// the next entry's tick has its own 32.
TEST(Timeline, SoundStartsInOneTickStopAtTheMixersVoices) {
  // Two clips of 20 starts each (a frame holds at most 32), placed 50 times.
  std::string sounds, starts[2], lives;
  for (int s = 1; s <= 40; ++s) {
    std::string id = std::to_string(s), sep = s > 1 ? "," : "";
    sounds += sep + R"({"id":)" + id + R"(,"file":"s)" + id + R"(.wav"})";
    starts[(s - 1) / 20] += std::string(s % 20 != 1 ? "," : "") + R"({"frame":2,"sound":)" + id + "}";
  }
  for (int d = 1; d <= 50; ++d)
    lives += std::string(d > 1 ? "," : "") + R"({"depth":)" + std::to_string(d) + R"(,"char":)" + (d % 2 ? "7" : "8") + "}";
  auto m = ptest::movieFrom(R"({"sounds":[)" + sounds + R"(],"characters":[{"id":7,"type":"clip","frames":2,"sounds":[)" +
                            starts[0] + R"(]},{"id":8,"type":"clip","frames":2,"sounds":[)" + starts[1] +
                            R"(]},{"id":0,"type":"clip","lives":[)" + lives + "]}]}");
  for (int s = 1; s <= 40; ++s) ptest::fillSound(m->sounds[s], 44100, 1, 44100, 1);
  Player p(m, {});
  p.start();
  EXPECT_EQ(p.mixer().voiceCount(), 0u);
  for (int round = 0; round < 2; ++round) {
    p.frameTick();  // frame 2 of every instance
    auto playing = p.mixer().playing();
    ASSERT_EQ(playing.size(), kSoundStartsPerTick);
    for (size_t k = 0; k < playing.size(); ++k) EXPECT_EQ(playing[k].sound, static_cast<int>(k) + 1);
    EXPECT_EQ(playing.back().ms, 0);  // started by this tick
    p.frameTick();  // frame 1: no sound
  }
}

TEST(Timeline, PlayingClipsAdvanceOneFramePerTickAndLoop) {
  Fixture f;
  auto s = f.p->create<Scripted>();
  f.p->stage().addChild(s);
  ASSERT_TRUE(s->isPlaying());
  std::vector<int> frames;
  for (int i = 0; i < 7; ++i) {
    f.p->frameTick();
    frames.push_back(s->currentFrame());
  }
  EXPECT_EQ(frames, (std::vector<int>{2, 3, 1, 2, 3, 1, 2}));
  ASSERT_EQ(s->entries.size(), 8u);  // every entry ran its script, frame 1 included
  EXPECT_EQ(s->entries[3].frame, 1);
}

TEST(Timeline, GotoAndStopLeavesTheClipStopped) {
  Fixture f;
  auto s = f.p->create<Scripted>();
  f.p->stage().addChild(s);
  s->play();
  s->gotoAndStop(2);
  EXPECT_FALSE(s->isPlaying());
  for (int i = 0; i < 3; ++i) f.p->frameTick();
  EXPECT_EQ(s->currentFrame(), 2);

  s->gotoAndPlay(3);
  EXPECT_TRUE(s->isPlaying());
  f.p->frameTick();
  EXPECT_EQ(s->currentFrame(), 1);
  s->gotoAndStop(1);  // the frame it stands on: no entry, but it stops
  EXPECT_FALSE(s->isPlaying());
  f.p->frameTick();
  EXPECT_EQ(s->currentFrame(), 1);
}

TEST(Classes, SetUpOnceOnFirstLookupAndBindingsByFrame) {
  g_constructed = 0;
  Fixture f;
  ClassRegistry& reg = f.p->classes();
  // The main timeline entered frame 1: its bindings are set up, frame 2's not.
  EXPECT_TRUE(reg.isSetUp("test.Early"));
  EXPECT_TRUE(reg.isSetUp("test.Scripted"));
  EXPECT_FALSE(reg.isSetUp("test.Late"));
  f.p->root()->gotoAndStop(2);
  EXPECT_TRUE(reg.isSetUp("test.Late"));
  EXPECT_EQ(g_constructed, 0);

  // Placing a bound character makes an instance of its class.
  f.p->root()->gotoAndStop(3);
  EXPECT_EQ(g_constructed, 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<Late>(f.p->root()->getChildByName("late")));
  f.p->root()->gotoAndStop(1);
  f.p->root()->gotoAndStop(2);
  f.p->root()->gotoAndStop(3);
  EXPECT_EQ(g_constructed, 2);
  f.p->create<Late>();
  f.p->create<Early>();
  EXPECT_EQ(g_constructed, 3);
  EXPECT_TRUE(reg.isSetUp("test.Late"));
  EXPECT_TRUE(reg.isSetUp("test.Early"));
  EXPECT_EQ(reg.setUpOrder(), (std::vector<std::string>{"test.Scripted", "test.Early", "test.Late"}));
}

TEST(Classes, NotSetUpBeforeLookup) {
  ClassRegistry reg;
  reg.define<Early>();
  EXPECT_FALSE(reg.isSetUp("test.Early"));
  EXPECT_NE(reg.setUp("test.Early"), nullptr);
  EXPECT_NE(reg.setUp("test.Early"), nullptr);
  EXPECT_TRUE(reg.isSetUp("test.Early"));
  EXPECT_EQ(reg.setUpOrder(), std::vector<std::string>{"test.Early"});
  EXPECT_EQ(reg.setUp("test.Nadie"), nullptr);
  // Asking whether a class exists sets nothing up.
  reg.define<Late>();
  EXPECT_TRUE(reg.has("test.Late"));
  EXPECT_FALSE(reg.has("test.Nadie"));
  EXPECT_FALSE(reg.isSetUp("test.Late"));
}

TEST(Classes, AMovieBindingAnUnknownClassIsRefusedBeforeAnythingIsSetUp) {
  ClassRegistry reg;
  reg.define<Scripted>();
  reg.define<Early>();  // test.Late is missing
  Player p(ptest::movieFrom(kMovie), std::move(reg));
  std::string msg = ptest::expectLoadError([&] { p.start(); }, "test.Late");
  EXPECT_NE(msg.find("character 6"), std::string::npos) << msg;
  EXPECT_EQ(p.root(), nullptr);
  EXPECT_TRUE(p.classes().setUpOrder().empty());
}

// A life's placement on a frame comes from its key frames alone: the last key
// at or before the frame, eased towards the next when tweened.
TEST(Timeline, PlacementsFromKeyFrames) {
  auto m = ptest::movieFrom(R"({"characters":[{"id":1,"type":"rect"},{"id":0,"type":"clip","frames":5,"lives":[
    {"depth":1,"char":1,"from":1,"to":5,"tween":true,"keys":[{"f":5,"x":40},{"f":1,"x":0}]},
    {"depth":2,"char":1,"from":1,"to":5,"keys":[{"f":1,"x":0},{"f":5,"x":40}]},
    {"depth":3,"char":1,"from":2,"to":5,"tween":true,"keys":[{"f":3,"x":7,"alpha":0},{"f":5,"alpha":256}]},
    {"depth":4,"char":1,"from":1,"to":5,"tween":true,"keys":[{"f":1,"x":0,"ease":2},{"f":5,"x":40}]},
    {"depth":5,"char":1,"from":1,"to":5,"tween":true,
     "keys":[{"f":-2147483648,"x":0},{"f":2147483647,"x":10}]}]}]})");
  const auto& lives = m->character(0)->timeline.lives;
  struct Case {
    int life, frame;
    double x;
    int alpha;
  };
  for (auto c : {Case{0, 1, 0, 256}, {0, 2, 10, 256}, {0, 5, 40, 256},        // keys given out of order
                 {1, 4, 0, 256}, {1, 5, 40, 256},                             // no tween: held until the next key
                 {2, 2, 7, 0}, {2, 4, 7, 128},                                // before the first key: the first key
                 {3, 3, 30, 256},                                              // eased: 1 - (1 - 1/2)^2 of the way
                 {4, 3, 5, 256}}) {                                            // keys as far apart as an int allows
    Placement p = lives.at(size_t(c.life)).at(c.frame);
    EXPECT_NEAR(p.x, c.x, 1e-6) << "life " << c.life << " frame " << c.frame;
    EXPECT_EQ(p.alpha, c.alpha) << "life " << c.life << " frame " << c.frame;
  }
}

// A movie that never went through the loader is checked as it starts: a
// symbol that holds itself is refused, not followed until the stack ends.
TEST(Classes, AMovieMadeInCodeIsCheckedAtStart) {
  for (const char* text : {R"({"characters":[{"id":0,"type":"clip","lives":[{"depth":1,"char":0}]}]})",
                           R"({"characters":[{"id":2,"type":"button","records":[{"char":3,"states":["up"]}]},
                                             {"id":3,"type":"clip","lives":[{"depth":1,"char":2}]},
                                             {"id":0,"type":"clip","lives":[{"depth":1,"char":3}]}]})",
                           R"({"characters":[{"id":0,"type":"clip","lives":[{"depth":1,"char":4}]}]})"}) {
    Player p(ptest::movieFrom(text), ClassRegistry{});
    EXPECT_THROW(p.start(), LoadError) << text;
    EXPECT_EQ(p.root(), nullptr) << text;
  }
}

// A clip looping over frames that look alike changes nothing to draw; one
// whose object moves does, on the ticks that move it.
TEST(Timeline, OnlyFramesThatChangeSomethingAskForADrawing) {
  Player p(ptest::movieFrom(R"({"characters":[{"id":1,"type":"rect","bounds":[0,0,10,10]},
    {"id":2,"type":"clip","frames":3,"lives":[{"depth":1,"char":1,"from":1,"to":3,"keys":[{"f":1,"x":5}]}]},
    {"id":3,"type":"clip","frames":3,"lives":[{"depth":1,"char":1,"from":1,"to":3,"keys":[{"f":1,"x":0},{"f":3,"x":9}]}]},
    {"id":0,"type":"clip","lives":[{"depth":1,"char":2,"name":"still"},{"depth":2,"char":3,"name":"moving","y":50}]}]})"),
           {});
  p.start();
  auto moving = std::dynamic_pointer_cast<MovieClip>(p.root()->getChildByName("moving"));
  ASSERT_TRUE(moving);
  moving->stop();
  p.frameTick();
  uint64_t v = p.displayVersion();
  for (int k = 0; k < 6; ++k) p.frameTick();  // `still` runs through its frames twice
  EXPECT_EQ(p.displayVersion(), v);
  moving->play();
  p.frameTick();  // frame 2: held at x 0
  EXPECT_EQ(p.displayVersion(), v);
  p.frameTick();  // frame 3: x 9
  EXPECT_GT(p.displayVersion(), v);
}

// A button leaves its parent while a frame tick holds the clip inside it:
// the clip must never reach the button through a stale owner.
TEST(Lifetime, ClipsInsideAButtonOutliveItCleanly) {
  Player p(ptest::movieFrom(R"({"characters":[
    {"id":1,"type":"rect","bounds":[0,0,10,10]},
    {"id":2,"type":"clip","frames":2,"lives":[{"depth":1,"char":1,"from":1,"to":2}]},
    {"id":3,"type":"button","records":[{"char":2,"states":["up","hit"]}]},
    {"id":0,"type":"clip","frames":2,"lives":[{"depth":1,"char":3,"from":1,"to":1}]}]})"),
           ClassRegistry{});
  p.start();
  auto button = std::dynamic_pointer_cast<SimpleButton>(p.root()->getChildAt(0));
  ASSERT_TRUE(button);
  auto inside = std::dynamic_pointer_cast<MovieClip>(button->records().at(0).obj);
  ASSERT_TRUE(inside);
  std::weak_ptr<SimpleButton> gone = button;
  button.reset();
  p.frameTick();  // the root moves to frame 2, where the button has no life
  EXPECT_TRUE(gone.expired());
  EXPECT_EQ(inside->owner(), nullptr);
  EXPECT_EQ(inside->stage(), nullptr);
  EXPECT_EQ(inside->currentFrame(), 1);  // off the stage, it did not play
  p.frameTick();
  EXPECT_EQ(inside->currentFrame(), 1);
}

// The main timeline's class, bound to a second clip too: each starts a clock
// on frame 1 that clears itself after three ticks.
class Clock : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Clock";
  int ticks = 0;
  uint32_t id = 0;
  Clock() { addFrameScript(0, &Clock::frame1); }
  void frame1() { id = player().setInterval(this, &Clock::tick, 1000); }
  void tick() {
    if (++ticks == 3) player().clearInterval(id);
  }
};

// The root's frame 2 removes the second clock: its interval still runs, on a
// clip it keeps alive until the clock clears itself.
TEST(Lifetime, AnIntervalKeepsItsClipAliveUntilCleared) {
  ClassRegistry reg;
  reg.define<Clock>();
  Player p(ptest::movieFrom(R"({"bindings":[{"frame":1,"char":0,"class":"test.Clock"},
                                            {"frame":1,"char":2,"class":"test.Clock"}],
    "characters":[{"id":2,"type":"clip"},
                  {"id":0,"type":"clip","frames":2,"lives":[{"depth":1,"char":2,"from":1,"to":1}]}]})"),
           std::move(reg));
  p.start();
  std::weak_ptr<Clock> second = std::dynamic_pointer_cast<Clock>(p.root()->getChildAt(0));
  ASSERT_FALSE(second.expired());
  p.frameTick();  // frame 2: the second clock leaves the display list
  p.root()->stop();
  EXPECT_EQ(p.root()->numChildren(), 0);
  ASSERT_FALSE(second.expired());
  EXPECT_EQ(p.runningIntervals(), 2u);
  p.advanceTo(2500);
  EXPECT_EQ(second.lock()->ticks, 2);
  p.advanceTo(3000);  // the third tick clears both clocks
  EXPECT_TRUE(second.expired());
  EXPECT_EQ(p.runningIntervals(), 0u);
  EXPECT_EQ(std::dynamic_pointer_cast<Clock>(p.root())->ticks, 3);
}

// A listener on another object goes with its object; one whose object is
// gone is never called.
class Listening : public MovieClip {
 public:
  int* heard = nullptr;
  void onFrame(Event&) { ++*heard; }
};

TEST(Lifetime, AListenerGoesWithItsObject) {
  Player p(ptest::movieFrom(R"({"characters":[{"id":0,"type":"clip"}]})"), {});
  p.start();
  int heard = 0;
  auto ear = std::make_shared<Listening>();
  ear->heard = &heard;
  p.stage().addEventListener(Event::ENTER_FRAME, ear.get(), &Listening::onFrame);
  p.frameTick();
  EXPECT_EQ(heard, 1);
  ear.reset();
  EXPECT_FALSE(p.stage().hasEventListener(Event::ENTER_FRAME));
  p.frameTick();
  EXPECT_EQ(heard, 1);
}

// The root and a rectangle kept past their player, and with it the last
// other hold on the movie: they stay readable and play nothing.
TEST(Lifetime, ObjectsKeptPastTheirPlayerAreInert) {
  MovieClipPtr root;
  DisplayObjectPtr rect;
  {
    Player p(ptest::movieFrom(R"({"characters":[{"id":1,"type":"rect","bounds":[0,0,10,10]},
      {"id":0,"type":"clip","frames":2,"lives":[{"depth":1,"char":1,"from":1,"to":1},
                                                 {"depth":2,"char":1,"from":2,"to":2}]}]})"),
             {});
    p.start();
    root = p.root();
    rect = root->getChildAt(0);
  }
  EXPECT_EQ(root->owningPlayer(), nullptr);
  EXPECT_EQ(root->stage(), nullptr);
  EXPECT_THROW(root->player(), ScriptError);
  EXPECT_EQ(root->totalFrames(), 2);
  ASSERT_NE(rect->def(), nullptr);
  EXPECT_EQ(rect->def()->kind, CharKind::Rect);
  EXPECT_THROW(root->gotoAndStop(2), ScriptError);
  EXPECT_THROW(root->nextFrame(), ScriptError);
  EXPECT_EQ(root->currentFrame(), 1);
  EXPECT_EQ(root->getChildAt(0), rect);
  // A display object is one object: its tables point into itself.
  static_assert(!std::is_copy_constructible_v<MovieClip> && !std::is_copy_assignable_v<Shape>);
}

class Counted : public MovieClip {
 public:
  static inline int made = 0;
  MovieClipPtr keeper, fresh;
  double count = 0;
  static FieldList<Counted> fields() {
    return {PLAYER_FIELD(Counted, keeper), PLAYER_FIELD(Counted, fresh), PLAYER_FIELD(Counted, count)};
  }
  Counted() { ++made; }
};

// A named object on a bound class's timeline must find a declared field of
// its kind, and a declared object field an object named for it; the movie is
// refused before any class is made or set up.
TEST(Classes, NamedObjectsNeedADeclaredFieldOfTheirKind) {
  struct Case {
    const char* what;
    const char* lives;  // on character 3, bound to test.Scripted
    const char* refused;  // the name the error gives, or null when accepted
  };
  const Case cases[] = {
      {"declared clips", R"({"depth":1,"char":2,"from":1,"to":1,"name":"keeper"},
                             {"depth":2,"char":2,"from":1,"to":1,"name":"fresh"})", nullptr},
      {"unnamed shape", R"({"depth":1,"char":1,"from":1,"to":1},{"depth":2,"char":2,"from":1,"to":1,"name":"keeper"},
                           {"depth":3,"char":2,"from":1,"to":1,"name":"fresh"})", nullptr},
      {"a declared clip left unnamed", R"({"depth":1,"char":2,"from":1,"to":1,"name":"keeper"})", "fresh"},
      {"misspelt name", R"({"depth":1,"char":2,"from":1,"to":1,"name":"keepr"})", "keepr"},
      {"text into a clip field", R"({"depth":1,"char":4,"from":1,"to":1,"name":"fresh"})", "fresh"},
      {"shape into a clip field", R"({"depth":1,"char":1,"from":1,"to":1,"name":"keeper"})", "keeper"},
      {"a number's name", R"({"depth":1,"char":2,"from":1,"to":1,"name":"count"})", "count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string json = std::string(R"({"bindings":[{"frame":1,"char":3,"class":"test.Counted"}],
      "fonts":[{"id":1,"file":"f.ttf","family":"F"}],
      "characters":[{"id":1,"type":"rect","bounds":[0,0,10,10]},{"id":2,"type":"clip"},
        {"id":4,"type":"text","font":1,"text":"x","bounds":[0,0,10,10]},
        {"id":3,"type":"clip","lives":[)") + c.lives + R"(]},{"id":0,"type":"clip"}]})";
    ClassRegistry reg;
    reg.define<Counted>("test.Counted");
    Counted::made = 0;
    Player p(ptest::movieFrom(json), std::move(reg));
    try {
      p.start();
      EXPECT_EQ(c.refused, nullptr) << "accepted";
      EXPECT_EQ(p.classes().setUpOrder(), std::vector<std::string>{"test.Counted"});
    } catch (const LoadError& e) {
      ASSERT_NE(c.refused, nullptr) << e.what();
      std::string msg = e.what();
      EXPECT_EQ(msg.find('\n'), std::string::npos);
      EXPECT_NE(msg.find("test.Counted"), std::string::npos) << msg;
      EXPECT_NE(msg.find(std::string("'") + c.refused + "'"), std::string::npos) << msg;
      EXPECT_EQ(Counted::made, 0);
      EXPECT_TRUE(p.classes().setUpOrder().empty());
    }
  }
  // A class defined without fields may name nothing on its timeline.
  ClassRegistry bare;
  bare.define("test.Counted", [] { return std::make_shared<MovieClip>(); });
  Player p(ptest::movieFrom(R"({"bindings":[{"frame":1,"char":0,"class":"test.Counted"}],
      "characters":[{"id":2,"type":"clip"},{"id":0,"type":"clip","lives":[
        {"depth":1,"char":2,"from":1,"to":1,"name":"keeper"}]}]})"),
           std::move(bare));
  EXPECT_THROW(p.start(), LoadError);
}

// ---- the object budget -------------------------------------------------------------

// Character 2 holds ten rectangles: eleven objects an instance. The main
// timeline's frame 1 makes instances until the budget stops it.
class Maker : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Maker";
  int made = 0;
  Maker() { addFrameScript(0, &Maker::frame1); }
  void frame1() {
    for (int k = 0; k < 100; ++k) {
      addChild(owningPlayer()->instantiate(2));
      ++made;
    }
  }
};

TEST(Budget, MakingAnObjectPastItIsAScriptErrorAndTheMoviePlaysOn) {
  std::string rects;
  for (int d = 1; d <= 10; ++d) rects += std::string(d > 1 ? "," : "") + R"({"depth":)" + std::to_string(d) + R"(,"char":1})";
  auto movie = ptest::movieFrom(R"({"bindings":[{"frame":1,"char":0,"class":"test.Maker"}],"characters":[
    {"id":1,"type":"rect","bounds":[0,0,4,4]},{"id":2,"type":"clip","lives":[)" + rects + R"(]},
    {"id":0,"type":"clip","frames":2}]})");
  ClassRegistry reg;
  reg.define<Maker>();
  PlayerOptions opts;
  opts.objectBudget = 50;
  auto p = std::make_unique<Player>(movie, std::move(reg), opts);
  p->start();
  auto root = std::dynamic_pointer_cast<Maker>(p->root());
  ASSERT_TRUE(root);
  // The stage, the root and four instances; the fifth stopped half made and
  // left nothing behind.
  EXPECT_EQ(root->made, 4);
  EXPECT_EQ(p->scriptErrors(), 1u);
  EXPECT_EQ(p->liveObjects(), 2u + 4 * 11);
  p->frameTick();
  EXPECT_EQ(root->currentFrame(), 2);
  EXPECT_EQ(p->scriptErrors(), 1u);

  // Whatever makes an object is refused at the budget: a character, a class.
  std::vector<DisplayObjectPtr> held;
  while (p->liveObjects() < 50) held.push_back(p->instantiate(1));
  EXPECT_THROW(p->instantiate(1), ScriptError);
  EXPECT_THROW(p->createByClass("test.Maker"), ScriptError);
  EXPECT_EQ(p->liveObjects(), 50u);
  // Objects that go make room again; one may outlive its player.
  held.clear();
  while (root->numChildren() > 0) root->removeChildAt(0);
  EXPECT_EQ(p->liveObjects(), 2u);
  DisplayObjectPtr kept = p->instantiate(2);
  EXPECT_EQ(p->liveObjects(), 13u);
  p.reset();
  kept.reset();
}

// ---- faults of scripts ---------------------------------------------------------------

// The main timeline (3 frames) runs its case's fault on entering frame 1, the
// first time only unless the case makes more; clip 5 (3 frames) is for the
// cases to make. Frame 2 counts that the movie goes on playing.
class Faulty : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Faulty";
  std::function<void(Faulty&)> act;
  bool everyInstance = false;  // the fault runs in every instance's frame 1
  MovieClipPtr held;           // the only owner of what a case makes
  std::shared_ptr<Faulty> self;
  int frame2s = 0;
  Faulty() { addFrameScript(0, &Faulty::frame1, 1, &Faulty::frame2); }
  void frame1() {
    if (!act) return;
    auto a = act;
    if (!everyInstance) act = nullptr;
    a(*this);
  }
  void frame2() { ++frame2s; }
  void dropHeld(Event&) { held.reset(); }
  void useHeld(Event&) { deref(held, "held").stop(); }
  void dropSelf(Event&) {
    auto keep = std::move(self);  // the last owner, gone when this returns
    self.reset();
    keep.reset();
    deref(held, "held");  // reads the object after
  }
  void throwInt(Event&) { throw 42; }
  void redispatch(Event& e) { dispatchLocal(e); }
};

TEST(Faults, EveryScriptFaultIsOneLineAndTheMoviePlaysOn) {
  struct Case {
    const char* name;
    std::function<void(Faulty&)> act;
    const char* line;  // held by the first line the sink hears
    bool everyInstance = false;
  };
  auto clip5 = [](Faulty& f) { return std::dynamic_pointer_cast<MovieClip>(f.player().instantiate(5)); };
  auto dispatch = [](EventDispatcher& d, const char* type) {
    Event e(type);
    d.dispatchLocal(e);
  };
  const Case cases[] = {
      {"out_of_range from a frame script", [](Faulty&) { (void)std::vector<int>(2).at(5); }, "range"},
      {"runtime_error from an interval",
       [](Faulty& f) { f.player().setInterval([] { throw std::runtime_error("the interval broke"); }, 10); },
       "the interval broke"},
      {"a throw of no exception from a listener",
       [](Faulty& f) { f.addEventListener(Event::ENTER_FRAME, &f, &Faulty::throwInt); }, "no exception"},
      {"bad_alloc from a frame script", [](Faulty&) { throw std::bad_alloc(); }, "bad_alloc"},
      {"frame scripts moving a clip between two frames without end",
       [&](Faulty& f) {
         auto c = clip5(f);
         MovieClip* raw = c.get();
         c->setFrameScript(1, [raw] { raw->gotoAndPlay(3); });
         c->setFrameScript(2, [raw] { raw->gotoAndPlay(2); });
         f.addChild(c);
         c->gotoAndPlay(2);
       },
       "frame moves nested more than 64 deep"},
      {"a class whose first frame makes another of itself",
       [](Faulty& f) { f.addChild(f.player().create<Faulty>()); }, "frames entered nested more than", true},
      {"listeners dispatching their event to each other without end",
       [&](Faulty& f) {
         f.addEventListener("again", &f, &Faulty::redispatch);
         dispatch(f, "again");
       },
       "events dispatched nested more than"},
      {"dispatch on an object only a field holds, whose first listener drops the field",
       [&](Faulty& f) {
         f.held = clip5(f);
         f.held->addEventListener("ping", &f, &Faulty::dropHeld);
         f.held->addEventListener("ping", &f, &Faulty::useHeld);
         dispatch(*f.held, "ping");
       },
       "null reference: held"},
      {"a listener that drops its own last owner",
       [&](Faulty& f) {
         auto other = std::make_shared<Faulty>();
         other->self = other;
         f.addEventListener("ping", other.get(), &Faulty::dropSelf);
         other.reset();
         dispatch(f, "ping");
       },
       "null reference: held"},
      {"a frame move whose script drops the clip's last owner",
       [&](Faulty& f) {
         f.held = clip5(f);
         f.held->setFrameScript(1, [&f] {
           f.held.reset();
           deref(f.held, "held");
         });
         f.held->gotoAndStop(2);
       },
       "null reference: held"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto movie = ptest::movieFrom(R"({"bindings":[{"frame":1,"char":0,"class":"test.Faulty"}],"characters":[
      {"id":1,"type":"rect","bounds":[0,0,4,4]},
      {"id":5,"type":"clip","frames":3,"lives":[{"depth":1,"char":1,"from":1,"to":3}]},
      {"id":0,"type":"clip","frames":3}]})");
    ClassRegistry reg;
    reg.define(
        Faulty::kClassName,
        [&cs] {
          auto f = std::make_shared<Faulty>();
          f->act = cs.act;
          f->everyInstance = cs.everyInstance;
          return f;
        },
        {});
    std::vector<std::string> lines;
    PlayerOptions opts;
    opts.onScriptError = [&](const std::string& l) { lines.push_back(l); };
    Player p(movie, std::move(reg), opts);
    p.start();
    p.advanceTo(p.frameInterval() * 7);  // frames 2, 3, 1, 2, 3, 1, 2
    auto root = std::dynamic_pointer_cast<Faulty>(p.root());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->currentFrame(), 2);
    EXPECT_EQ(root->frame2s, 3);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(cs.line), std::string::npos) << lines.front();
    EXPECT_LE(lines.size(), kReportedScriptErrors);
    for (auto& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos) << l;
  }
}

// ---- two players in one process --------------------------------------------------------

// Frame 1 draws a random number and starts an interval; frame 2 stops every
// sound. Each acts on its own player, whichever was made or started last.
class Twin : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Twin";
  double drawn = NAN;
  Twin() { addFrameScript(0, &Twin::frame1, 1, &Twin::frame2); }
  void frame1() {
    drawn = player().random().next();
    player().setInterval([] {}, 100);
  }
  void frame2() {
    stop();
    player().mixer().stopAll();
  }
};

TEST(TwoPlayers, NeverSeeEachOthersState) {
  const char* json = R"({"sounds":[{"id":4,"file":"s.wav"}],
    "bindings":[{"frame":1,"char":0,"class":"test.Twin"}],
    "characters":[{"id":1,"type":"rect","bounds":[0,0,10,10]},
      {"id":0,"type":"clip","frames":2,"sounds":[{"frame":1,"sound":4}],
       "lives":[{"depth":1,"char":1,"from":1,"to":2,"keys":[{"f":1,"x":0},{"f":2,"x":5}]}]}]})";
  auto make = [&](uint64_t seed) {
    auto m = ptest::movieFrom(json);
    ptest::fillSound(m->sounds[4], 44100, 1, 44100, 5);
    ClassRegistry reg;
    reg.define<Twin>();
    PlayerOptions o;
    o.seed = seed;
    return std::make_unique<Player>(m, std::move(reg), o);
  };
  auto a = make(1);
  auto b = make(2);
  EXPECT_EQ(a->movie().character(0)->timeline.lives.at(0).id, b->movie().character(0)->timeline.lives.at(0).id);
  b->start();
  a->start();  // made first, started last
  auto twin = [](Player& p) { return std::dynamic_pointer_cast<Twin>(p.root()); };
  EXPECT_EQ(twin(*a)->drawn, Random(1).next());
  EXPECT_EQ(twin(*b)->drawn, Random(2).next());
  EXPECT_EQ(a->runningIntervals(), 1u);
  EXPECT_EQ(b->runningIntervals(), 1u);
  EXPECT_EQ(a->mixer().voiceCount(), 1u);
  EXPECT_EQ(b->mixer().voiceCount(), 1u);

  // A's frame 2 moves its rectangle and stops its sounds; B sees none of it.
  uint64_t bVersion = b->displayVersion(), aVersion = a->displayVersion();
  a->advanceTo(50);
  EXPECT_EQ(a->root()->currentFrame(), 2);
  EXPECT_GT(a->displayVersion(), aVersion);
  EXPECT_EQ(b->displayVersion(), bVersion);
  EXPECT_EQ(a->mixer().voiceCount(), 0u);
  EXPECT_EQ(b->mixer().voiceCount(), 1u);
  EXPECT_EQ(b->root()->currentFrame(), 1);

  a->objectClass().setProperty("tramo0", 1);
  EXPECT_FALSE(b->objectClass().hasProperty("tramo0"));
  // The drawer's caches belong to the movie drawn.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
  cairo_t* cr = cairo_create(surface);
  renderStage(cr, *a, 0.1);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  EXPECT_NE(a->movie().renderCaches, nullptr);
  EXPECT_EQ(b->movie().renderCaches, nullptr);
  // An object made outside every player reaches none.
  EXPECT_THROW(MovieClip().player(), ScriptError);
}

// ---- intervals against frame ticks ----------------------------------------------------------

struct Trace : Object {
  explicit Trace(Player* pp) : p(pp) {}
  Player* p;
  std::vector<std::string> log;
  void frame(Event&) { add("f"); }
  void add(const char* what) { log.push_back(what + std::to_string(std::lround(p->now()))); }
};

TEST(Intervals, InterleaveWithFrameTicksInTimeOrder) {
  Fixture f;
  Player& p = *f.p;
  Trace t{&p};
  p.stage().addEventListener(Event::ENTER_FRAME, &t, &Trace::frame);
  uint32_t id = p.setInterval([&] { t.add("i"); }, 125);
  EXPECT_EQ(id, 1u);
  p.advanceTo(250);  // frames every 41.67 ms; 125 and 250 are frame instants too
  EXPECT_EQ(t.log, (std::vector<std::string>{"f42", "f83", "i125", "f125", "f167", "f208", "i250", "f250"}));
  EXPECT_EQ(p.now(), 250);
  t.log.clear();
  p.advanceTo(250);
  EXPECT_TRUE(t.log.empty());
  p.advanceTo(1000);
  EXPECT_EQ(p.frameTicks(), 24u);
  EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "i1000"), 1);
  EXPECT_EQ(t.log.back(), "f1000");

  uint32_t id2 = p.setInterval([] {}, 1000);
  EXPECT_EQ(id2, 2u);
  EXPECT_EQ(p.runningIntervals(), 2u);
  p.clearInterval(id);
  p.clearInterval(id);  // twice: no effect
  p.clearInterval(999);
  EXPECT_EQ(p.runningIntervals(), 1u);
}

TEST(Intervals, ClearedInsideItsOwnCallback) {
  Fixture f;
  int calls = 0;
  uint32_t id = 0;
  id = f.p->setInterval(
      [&] {
        ++calls;
        f.p->clearInterval(id);
      },
      1000);
  EXPECT_EQ(id, 1u);
  f.p->advanceTo(5000);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(f.p->runningIntervals(), 0u);
}

// A movie made in code may hold any rate, and a script any period: time
// stays finite and every move of the clock ends.
TEST(Intervals, TimeStaysFiniteAtAnyRateAndPeriod) {
  for (double fps : {5e-324, 1e-305, 0.0, -1.0, double(NAN), 1e308, double(INFINITY)}) {
    SCOPED_TRACE(fps);
    auto m = ptest::movieFrom(R"({"characters":[{"id":0,"type":"clip","frames":2}]})");
    m->fps = fps;
    Player p(m, {});
    p.start();
    EXPECT_GE(p.frameInterval(), 1000.0 / kMaxFps);
    EXPECT_LE(p.frameInterval(), 1000.0 / kMinFps);
    int calls = 0;
    for (double ms : {double(INFINITY), 1e308, double(NAN)}) p.setInterval([&] { ++calls; }, ms);
    EXPECT_TRUE(std::isfinite(p.nextEventTime()));
    p.advanceTo(p.nextFrameTime());
    EXPECT_EQ(p.frameTicks(), 1u);
    p.advanceTo(INFINITY);
    p.advanceTo(NAN);
    EXPECT_EQ(p.frameTicks(), 1u);
    EXPECT_TRUE(std::isfinite(p.now()));
    p.advanceTo(p.now() + 3 * p.frameInterval());
    EXPECT_EQ(p.frameTicks(), 4u);
    EXPECT_EQ(calls, static_cast<int>(p.now()));  // the NaN period is 1 ms; the others never come
  }
}

TEST(Intervals, PeriodCountsFromTheSettingInstant) {
  Fixture f;
  Player& p = *f.p;
  std::vector<double> at;
  p.advanceTo(500);
  p.setInterval([&] { at.push_back(p.now()); }, 1000);
  p.advanceTo(3499);
  EXPECT_EQ(at, (std::vector<double>{1500, 2500}));
}

}  // namespace
