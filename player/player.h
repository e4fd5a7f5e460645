#pragma once
// The player: one movie, one stage, one thread. Frame ticks, interval ticks
// and input are handled one at a time, in time order, on the caller's thread.
// A fault a script raises (anything thrown from a frame script, a listener or
// an interval) stops that script only: the sink hears one line and the movie
// plays on. A player may not be destroyed from inside its own callbacks (a
// script, a listener, an interval, the script-error sink, openUrl): they run
// on its stack, inside its calls.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "player/display.h"
#include "player/sound.h"

namespace player {

// Classes of the game, found by qualified name. A class is set up the first
// time its name is looked up, and only then.
class ClassRegistry {
 public:
  using Factory = std::function<std::shared_ptr<MovieClip>()>;
  // `fields` lists the class's declared fields; a class without them has
  // none, and its timeline may name no object.
  void define(const std::string& name, Factory f, std::vector<FieldInfo> fields = {});
  // A class whose declared fields come from its static `fields()`, if any.
  template <class T>
  void define(const std::string& name = T::kClassName) {
    std::vector<FieldInfo> infos;
    if constexpr (requires { T::fields(); })
      for (const auto& f : T::fields()) infos.push_back(f.info);
    define(
        name,
        [] {
          auto obj = std::make_shared<T>();
          if constexpr (requires { T::fields(); }) {
            static const auto fields = T::fields();
            for (const auto& f : fields) f.bind(*obj);
          }
          return obj;
        },
        std::move(infos));
  }
  // A class's declared fields, read without setting it up; nullptr for an
  // unknown name.
  const std::vector<FieldInfo>* fieldsOf(const std::string& name) const;
  // Sets the class up on its first use and gives its factory; nullptr for
  // an unknown name.
  const Factory* setUp(const std::string& name);
  // Whether the name is defined; sets nothing up.
  bool has(const std::string& name) const { return classes_.count(name) != 0; }
  bool isSetUp(const std::string& name) const;
  std::vector<std::string> setUpOrder() const { return order_; }

 private:
  struct Entry {
    Factory factory;
    std::vector<FieldInfo> fields;
    bool setUp = false;
  };
  std::map<std::string, Entry> classes_;
  std::vector<std::string> order_;
};

// Refuses a movie that binds a class the registry does not define, naming
// the file, the character and the class, or that names an object on a bound
// class's timeline with no declared field of its kind to land in, naming the
// class and the name. Sets nothing up.
void checkClasses(const Movie& movie, const ClassRegistry& classes);

struct LoaderInfo {
  uint64_t bytesLoaded = 0;
  uint64_t bytesTotal = 0;
};

// What tests reach behind the public surface (tests/player_test_util.h).
struct TestSeams;

class Random {
 public:
  explicit Random(uint64_t seed = 1) : state_(seed) {}
  double next();  // uniform in [0, 1)

 private:
  friend struct TestSeams;
  uint64_t state_;
  std::function<double()> fixed_;  // a test's own source in place of the sequence
};

// Display objects one player's timelines and classes may keep alive at once
// (the game needs a few hundred); making one more is a script error.
constexpr size_t kObjectBudget = 100000;

// A fault that repeats every tick would flood the sink: the rest are counted.
constexpr uint64_t kReportedScriptErrors = 5;

// Sound starts honoured in one tick (a frame tick, an interval tick, a tap):
// the mixer holds no more voices, so later ones would only push out earlier
// ones. The rest are dropped without being looked at.
constexpr size_t kSoundStartsPerTick = SoundMixer::kMaxVoices;

struct PlayerOptions {
  uint64_t seed = 1;
  // Load every file of the movie before the first frame (the headless
  // driver); otherwise files load a few at a time between frame ticks.
  bool loadUpFront = true;
  double loadBudgetMs = 8;
  size_t objectBudget = kObjectBudget;
  // Where the first kReportedScriptErrors faults of scripts go, each one
  // line; unset, they are only counted.
  std::function<void(const std::string&)> onScriptError;
};

// Only a plain http or https address, with no spaces or control characters,
// may go to the desktop's opener.
bool isOpenableUrl(const std::string& url);

class Player {
 public:
  Player(std::shared_ptr<Movie> movie, ClassRegistry classes, PlayerOptions opts = {});
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Creates the main timeline, puts it on the stage and enters its frame 1,
  // with every file loaded or, loading in steps, those that frame 1 shows.
  // A movie that fails checkMovie or binds a class the registry lacks is
  // refused first (LoadError).
  void start();

  Movie& movie() { return *movie_; }
  Stage& stage() { return *stage_; }
  uint64_t displayVersion() const { return stage_->version(); }
  MovieClipPtr root() const { return root_; }
  SoundMixer& mixer() { return mixer_; }
  ClassRegistry& classes() { return classes_; }
  Random& random() { return random_; }
  Object& objectClass() { return objectClass_; }
  LoaderInfo loaderInfo() const;

  // Loading, which is the movie's: the files behind what the main
  // timeline's first frame shows load first, then the rest in the movie's
  // order, each once whatever number of players play the movie.
  bool loadSome(double budgetMs);  // true once everything is loaded
  void loadAll();

  // Time, in milliseconds since start(). A movie made in code may hold any
  // fps: the frame time takes it within the loader's range, so it is finite.
  double now() const { return now_; }
  uint64_t frameTicks() const { return ticks_; }
  double frameInterval() const;
  double nextFrameTime() const { return static_cast<double>(ticks_ + 1) * frameInterval(); }
  double nextEventTime() const;  // the earlier of the next frame and interval tick
  // Runs every frame tick and interval tick due up to t, the ones at t
  // included, in time order; at the same instant interval ticks go first.
  // A t that is not finite runs nothing.
  void advanceTo(double t);
  void frameTick();
  // With no audio device pulling samples, the mixer keeps pace with the
  // clock instead, so sounds still end when they should.
  void setMixerFollowsClock(bool on) { mixerFollowsClock_ = on; }

  // Intervals. A script's interval calls a method of its object, which the
  // interval keeps alive until it is cleared, as a closure keeps what it
  // refers to; ScriptError for an object that nothing owns yet.
  template <class T>
  uint32_t setInterval(T* self, void (T::*method)(), double ms) {
    std::shared_ptr<Object> owner = self->weak_from_this().lock();
    if (!owner) throw ScriptError("setInterval: the object is not owned yet");
    std::shared_ptr<T> held(owner, self);
    return setInterval([held, method] { ((*held).*method)(); }, ms);
  }
  uint32_t setInterval(std::function<void()> fn, double ms);
  void clearInterval(uint32_t id);
  size_t runningIntervals() const { return intervals_.size(); }

  // Pointer input at stage coordinates. Points outside the stage rectangle
  // reach nothing: no handler, no hover, and a press there or a release
  // there is no tap.
  void pointerMove(double x, double y);
  void pointerDown(double x, double y);
  void pointerUp(double x, double y);
  void tap(double x, double y);
  // The topmost button (or linked text) under a stage point; none outside.
  std::shared_ptr<InteractiveObject> targetAt(double x, double y);
  bool onStage(double x, double y) const;

  // Links in text fields open through this; only addresses the movie holds
  // that pass isOpenableUrl reach it.
  std::function<void(const std::string&)> openUrl;

  // Faults of scripts so far: each stops its handler, and the player goes on.
  uint64_t scriptErrors() const { return scriptErrors_; }

  // Instances of classes and characters. Past the object budget they throw
  // ScriptError.
  DisplayObjectPtr instantiate(int character);
  template <class T>
  std::shared_ptr<T> create() {
    auto obj = std::dynamic_pointer_cast<T>(createByClass(T::kClassName));
    return obj;
  }
  MovieClipPtr createByClass(const std::string& className);
  // Display objects this player made that are alive now, the stage included.
  size_t liveObjects() const { return link_->liveObjects; }

 private:
  friend class DisplayObject;
  friend class MovieClip;
  friend struct TestSeams;
  void admitObject() const;
  // Starts a frame's sounds, within the tick's kSoundStartsPerTick.
  void startSounds(const std::vector<SoundStart>& starts);
  // Called for ENTER_FRAME listeners.
  void registerEnterFrame(EventDispatcher* d);
  void loadFirstFrame();
  // The movie's definition of a character, holding the movie; null for none.
  std::shared_ptr<const CharacterDef> characterDef(int character) const;
  // A clip of the class, or a plain one where none is named, owned by this
  // player and showing the definition, not yet on any frame. ScriptError for
  // a class that is not defined or makes no instance.
  MovieClipPtr makeClip(const std::string& className, std::shared_ptr<const CharacterDef> def);
  void runGuarded(const std::function<void()>& fn);
  void reportScriptError(const char* what);
  // A new tick: its own allowance of sound starts.
  void beginTick() { soundStartsLeft_ = kSoundStartsPerTick; }
  // Marks the stage changed when the movie's loading moved on, whoever moved it.
  void noteLoading();
  void setPressed(std::shared_ptr<InteractiveObject> b);
  void updateHover();

  std::shared_ptr<Movie> movie_;
  ClassRegistry classes_;
  PlayerOptions opts_;
  Random random_;
  Object objectClass_;
  // What the player's objects hold of it; its player is cleared as it goes.
  std::shared_ptr<PlayerLink> link_ = std::make_shared<PlayerLink>(PlayerLink{this, 0});
  std::shared_ptr<Stage> stage_;
  MovieClipPtr root_;
  SoundMixer mixer_;
  size_t soundStartsLeft_ = kSoundStartsPerTick;
  bool holdLoading_ = false;  // a test's: this player loads nothing more
  size_t loadSeen_ = 0;       // the movie's loaded files when last looked at

  double now_ = 0;
  uint64_t ticks_ = 0;
  bool mixerFollowsClock_ = false;
  uint64_t mixerSamples_ = 0;  // samples the mixer has been moved on by
  void moveMixerTo(double t);

  struct Interval {
    std::function<void()> fn;
    double period;
    double due;
  };
  std::map<uint32_t, Interval> intervals_;
  uint32_t nextIntervalId_ = 1;

  std::vector<std::weak_ptr<Object>> enterFrame_;

  double px_ = -1, py_ = -1;
  bool pointerDown_ = false;
  std::weak_ptr<InteractiveObject> hovered_, pressed_;
  uint64_t hoverVersion_ = 0;  // the stage's hit version the hover was last found for
  uint64_t scriptErrors_ = 0;
};

}  // namespace player
