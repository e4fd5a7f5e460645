#include "player/player.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>

#include "player/message.h"
#include "player/render.h"

namespace player {

namespace {
// Parents before children, in display order; only clips of more than one
// frame, since the others never move. Only what holds others is held: a
// leaf a parent's move drops is not reached again in the tick.
void collectClips(const DisplayObjectPtr& o, std::vector<MovieClipPtr>& clips, std::vector<DisplayObjectPtr>& held) {
  if (auto* c = o->asContainer()) {
    held.push_back(o);
    if (auto* mc = dynamic_cast<MovieClip*>(c); mc && mc->totalFrames() > 1)
      clips.push_back(std::static_pointer_cast<MovieClip>(o));
    for (auto& ch : c->children()) collectClips(ch, clips, held);
  } else if (auto* b = o->asButton()) {
    held.push_back(o);
    for (auto& r : b->records()) collectClips(r.obj, clips, held);
  }
}

// The topmost button, or text with a link, under a stage point within o.
// Casts on plain pointers: this runs for every object on each pointer move.
std::shared_ptr<InteractiveObject> topmostTarget(const DisplayObjectPtr& o, double x, double y) {
  if (!o->visible() || !o->mayHoldTarget()) return nullptr;
  if (auto* c = dynamic_cast<DisplayObjectContainer*>(o.get())) {
    const auto& kids = c->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      if ((*it)->clipDepth() > 0) continue;  // masks take no taps
      if (auto found = topmostTarget(*it, x, y)) return found;
    }
    return nullptr;
  }
  double lx, ly;
  if (auto* b = dynamic_cast<SimpleButton*>(o.get())) {
    if (!b->globalToLocal(x, y, lx, ly) || !hitTestObject(*b, lx, ly)) return nullptr;
    return std::static_pointer_cast<SimpleButton>(o);
  }
  if (auto* t = dynamic_cast<TextField*>(o.get()))
    if (t->def() && !t->def()->links.empty() && t->globalToLocal(x, y, lx, ly) && !linkAt(*t, lx, ly).empty())
      return std::static_pointer_cast<TextField>(o);
  return nullptr;
}

}  // namespace

bool isOpenableUrl(const std::string& url) {
  size_t scheme = url.rfind("https://", 0) == 0 ? 8 : url.rfind("http://", 0) == 0 ? 7 : 0;
  if (scheme == 0 || url.size() == scheme || url.size() > kMaxLinkBytes) return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// ---- ClassRegistry ------------------------------------------------------------

void ClassRegistry::define(const std::string& name, Factory f, std::vector<FieldInfo> fields) {
  classes_[name] = {std::move(f), std::move(fields), false};
}

const std::vector<FieldInfo>* ClassRegistry::fieldsOf(const std::string& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second.fields;
}

const ClassRegistry::Factory* ClassRegistry::setUp(const std::string& name) {
  auto it = classes_.find(name);
  if (it == classes_.end()) return nullptr;
  if (!it->second.setUp) {
    it->second.setUp = true;
    order_.push_back(name);
  }
  return &it->second.factory;
}

bool ClassRegistry::isSetUp(const std::string& name) const {
  auto it = classes_.find(name);
  return it != classes_.end() && it->second.setUp;
}

// ---- Random ------------------------------------------------------------------------

double Random::next() {
  if (fixed_) return fixed_();
  // splitmix64: the same sequence for the same seed on every machine
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * (1.0 / 9007199254740992.0);
}

// ---- Player ------------------------------------------------------------------------

Player::Player(std::shared_ptr<Movie> movie, ClassRegistry classes, PlayerOptions opts)
    : movie_(std::move(movie)), classes_(std::move(classes)), opts_(opts), random_(opts.seed) {
  stage_ = std::make_shared<Stage>(*this);
}

Player::~Player() {
  link_->player = nullptr;  // what outlives the player finds no player
  // Scripts' objects may hold listeners into each other; drop the tree first.
  intervals_.clear();
  root_.reset();
  while (stage_->numChildren() > 0) stage_->removeChildAt(stage_->numChildren() - 1);
}

LoaderInfo Player::loaderInfo() const { return {movie_->bytesLoaded, movie_->bytesTotal}; }

void Player::start() {
  // A movie made elsewhere than the loader gets the same checks: the player
  // follows nothing that leads nowhere or round in a circle.
  checkMovie(*movie_);
  checkClasses(*movie_, classes_);
  if (opts_.loadUpFront)
    loadAll();
  else
    loadFirstFrame();
  auto rootDef = characterDef(0);
  if (!rootDef) throw LoadError("movie: no main timeline");
  MovieClipPtr root;
  // The main timeline's class must make an instance; whatever its
  // constructor throws refuses the movie.
  try {
    root = makeClip(movie_->classFor(0), std::move(rootDef));
  } catch (const std::exception& e) {
    throw LoadError(std::string("movie: main timeline: ") + e.what());
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    throw LoadError("movie: main timeline: its class threw something that is no exception");
  }
  root_ = root;
  stage_->addChild(root);
  beginTick();
  runGuarded([&] { root->enterFirstFrame(); });
}

void Player::runGuarded(const std::function<void()>& fn) {
  // As a protected call: whatever the script throws ends it, and only it.
  try {
    fn();
  } catch (const std::exception& e) {
    reportScriptError(e.what());
  } catch (const abi::__forced_unwind&) {
    throw;  // a thread being cancelled: not the script's to stop
  } catch (...) {
    reportScriptError("a script threw something that is no exception");
  }
}

void Player::reportScriptError(const char* what) {
  if (scriptErrors_++ < kReportedScriptErrors && opts_.onScriptError) opts_.onScriptError(oneLine(what));
}

void Player::startSounds(const std::vector<SoundStart>& starts) {
  for (const auto& s : starts) {
    if (soundStartsLeft_ == 0) return;
    --soundStartsLeft_;
    auto snd = movie_->sounds.find(s.sound);
    if (snd != movie_->sounds.end()) mixer_.start(snd->second, s);
  }
}

double Player::frameInterval() const {
  double fps = movie_->fps;
  if (!(fps >= kMinFps)) fps = kMinFps;  // NaN too
  return 1000.0 / std::min(fps, kMaxFps);
}

double Player::nextEventTime() const {
  double t = nextFrameTime();
  for (auto& [id, iv] : intervals_) t = std::min(t, iv.due);
  return t;
}

void Player::moveMixerTo(double t) {
  if (!mixerFollowsClock_) return;
  auto target = static_cast<uint64_t>(std::llround(t * SoundMixer::kRate / 1000.0));
  if (target > mixerSamples_) {
    mixer_.skip(static_cast<size_t>(target - mixerSamples_));
    mixerSamples_ = target;
  }
}

void Player::advanceTo(double t) {
  if (!std::isfinite(t)) return;
  // The mixer moves up to each event before it runs, so a sound that an
  // event starts counts only the time after its start.
  for (;;) {
    double frameAt = nextFrameTime();
    auto next = intervals_.end();
    for (auto it = intervals_.begin(); it != intervals_.end(); ++it)
      if (next == intervals_.end() || it->second.due < next->second.due) next = it;
    constexpr double eps = 1e-9;
    if (next != intervals_.end() && next->second.due <= frameAt + eps && next->second.due <= t + eps) {
      now_ = std::max(now_, next->second.due);
      moveMixerTo(now_);
      next->second.due += next->second.period;
      auto fn = next->second.fn;  // holds the interval's object while it runs
      beginTick();
      runGuarded(fn);
    } else if (frameAt <= t + eps) {
      now_ = std::max(now_, frameAt);
      moveMixerTo(now_);
      frameTick();
    } else {
      break;
    }
  }
  now_ = std::max(now_, t);
  moveMixerTo(now_);
}

void Player::frameTick() {
  ++ticks_;
  beginTick();
  if (!holdLoading_ && !movie_->fullyLoaded()) movie_->loadFiles(opts_.loadBudgetMs);
  noteLoading();
  // Playing clips advance, parents before children; objects that a parent's
  // move removes or creates in this tick do not advance. Every object on the
  // way is held for the tick, so a clip's owners stay readable while a
  // parent's move drops them.
  std::vector<MovieClipPtr> clips;
  std::vector<DisplayObjectPtr> held;
  for (auto& ch : stage_->children()) collectClips(ch, clips, held);
  for (auto& mc : clips)
    if (mc->attachedToStage()) runGuarded([&] { mc->advance(); });
  // Every listener of the enter-frame event, whether its playhead moves or not.
  std::vector<std::shared_ptr<Object>> targets;
  enterFrame_.erase(std::remove_if(enterFrame_.begin(), enterFrame_.end(),
                                   [](const std::weak_ptr<Object>& w) { return w.expired(); }),
                    enterFrame_.end());
  for (auto& w : enterFrame_)
    if (auto o = w.lock()) targets.push_back(o);
  for (auto& o : targets) {
    auto* d = static_cast<EventDispatcher*>(o.get());
    if (!d->hasEventListener(Event::ENTER_FRAME)) continue;
    Event e(Event::ENTER_FRAME);
    e.target = d;
    runGuarded([&] { d->dispatchLocal(e); });
  }
  // What lies under a still pointer changes only when what a point may hit
  // does: most changes (artwork moving, texts without links) leave it be.
  if (stage_->hitVersion() != hoverVersion_) updateHover();
}

void Player::registerEnterFrame(EventDispatcher* d) {
  for (auto& w : enterFrame_)
    if (w.lock().get() == d) return;
  // An object nothing owns yet has no weak link: it registers once owned.
  std::weak_ptr<Object> w = d->weak_from_this();
  if (!w.expired()) enterFrame_.push_back(std::move(w));
}

uint32_t Player::setInterval(std::function<void()> fn, double ms) {
  if (!(ms >= 1)) ms = 1;  // a zero or invalid period would spin
  uint32_t id = nextIntervalId_++;
  intervals_[id] = {std::move(fn), ms, now_ + ms};
  return id;
}

void Player::clearInterval(uint32_t id) { intervals_.erase(id); }

// ---- input ----------------------------------------------------------------------

bool Player::onStage(double x, double y) const {
  // Written so that NaN falls outside too.
  return x >= 0 && y >= 0 && x < movie_->width && y < movie_->height;
}

std::shared_ptr<InteractiveObject> Player::targetAt(double x, double y) {
  // Nothing outside the stage is shown, so nothing there takes input, even
  // artwork that the movie parks below it.
  if (!onStage(x, y)) return nullptr;
  return topmostTarget(stage_, x, y);
}

void Player::updateHover() {
  auto target = std::dynamic_pointer_cast<SimpleButton>(targetAt(px_, py_));
  auto hovered = std::dynamic_pointer_cast<SimpleButton>(hovered_.lock());
  auto pressed = std::dynamic_pointer_cast<SimpleButton>(pressed_.lock());
  if (hovered && hovered != target) hovered->setShownState(SimpleButton::Up);
  if (target) {
    if (pointerDown_)
      target->setShownState(target == pressed ? SimpleButton::Down : SimpleButton::Over);
    else
      target->setShownState(SimpleButton::Over);
  }
  hovered_ = target;
  hoverVersion_ = stage_->hitVersion();
}

void Player::pointerMove(double x, double y) {
  px_ = x;
  py_ = y;
  updateHover();
}

void Player::pointerDown(double x, double y) {
  px_ = x;
  py_ = y;
  pointerDown_ = true;
  pressed_ = targetAt(x, y);
  updateHover();
}

void Player::pointerUp(double x, double y) {
  px_ = x;
  py_ = y;
  auto pressed = pressed_.lock();
  pointerDown_ = false;
  pressed_.reset();
  auto target = targetAt(x, y);
  beginTick();
  if (pressed && target == pressed) {
    if (auto tf = std::dynamic_pointer_cast<TextField>(target)) {
      double lx, ly;
      if (tf->globalToLocal(x, y, lx, ly)) {
        std::string url = linkAt(*tf, lx, ly);
        if (isOpenableUrl(url) && openUrl) openUrl(url);
      }
    } else {
      // The chain is fixed before any handler runs: a handler that removes
      // objects does not change who hears this tap.
      std::vector<std::shared_ptr<Object>> chain;
      for (DisplayObject* o = target.get(); o; o = o->owner()) chain.push_back(o->shared_from_this());
      MouseEvent e(MouseEvent::CLICK, x, y);
      e.target = target.get();
      for (auto& o : chain) runGuarded([&] { static_cast<EventDispatcher*>(o.get())->dispatchLocal(e); });
    }
  }
  updateHover();
}

void Player::tap(double x, double y) {
  pointerMove(x, y);
  pointerDown(x, y);
  pointerUp(x, y);
}

// ---- instances ----------------------------------------------------------------------

void Player::admitObject() const {
  if (link_->liveObjects >= opts_.objectBudget)
    throw ScriptError("more than " + std::to_string(opts_.objectBudget) + " display objects at once");
}

std::shared_ptr<const CharacterDef> Player::characterDef(int character) const {
  const CharacterDef* def = movie_->character(character);
  if (!def) return nullptr;
  return std::shared_ptr<const CharacterDef>(movie_, def);  // holds the movie
}

MovieClipPtr Player::makeClip(const std::string& className, std::shared_ptr<const CharacterDef> def) {
  MovieClipPtr mc;
  if (className.empty()) {
    mc = std::make_shared<MovieClip>();
  } else {
    const auto* f = classes_.setUp(className);
    if (!f) throw ScriptError("no class named " + className);
    mc = (*f)();
    if (!mc) throw ScriptError("class " + className + " made no instance");
  }
  mc->setOwningPlayer(*this);
  // A constructor that listens for ENTER_FRAME does so before anything owns
  // the object, too early to be registered: register it now it is owned.
  if (mc->hasEventListener(Event::ENTER_FRAME)) registerEnterFrame(mc.get());
  mc->attachSymbol(std::move(def), className);
  return mc;
}

MovieClipPtr Player::createByClass(const std::string& className) {
  admitObject();
  if (!classes_.has(className)) throw ScriptError("no class named " + className);
  MovieClipPtr obj = makeClip(className, characterDef(movie_->characterFor(className)));
  obj->enterFirstFrame();
  return obj;
}

DisplayObjectPtr Player::instantiate(int character) {
  auto def = characterDef(character);
  if (!def) throw ScriptError("no character " + std::to_string(character));
  admitObject();
  if (def->kind == CharKind::Clip) {
    MovieClipPtr mc = makeClip(movie_->classFor(character), def);
    mc->enterFirstFrame();
    return mc;
  }
  // Owned before its parts are made: it counts against the budget first.
  auto own = [&](auto obj) {
    obj->setOwningPlayer(*this);
    obj->def_ = def;
    return obj;
  };
  if (def->kind == CharKind::Button) {
    auto b = own(std::make_shared<SimpleButton>());
    for (auto& r : def->records) {
      DisplayObjectPtr o = instantiate(r.character);
      o->depth_ = r.depth;
      o->applyPlacement(r.place);
      b->addRecord(o, r.states);
    }
    return b;
  }
  if (def->kind == CharKind::Text) {
    auto t = own(std::make_shared<TextField>());
    t->text_ = SharedString(def, def->text);
    t->hitRelevant_ = !def->links.empty();  // a link takes taps
    return t;
  }
  return own(std::make_shared<Shape>());
}

}  // namespace player
