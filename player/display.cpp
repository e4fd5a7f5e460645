#include "player/display.h"

#include <algorithm>
#include <cmath>

#include "player/player.h"

namespace player {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Bounds on frame moves nested in frame moves (frame 2's script going to 3,
// frame 3's back to 2), and on frame entries of any kind nested in others
// (symbols nest up to kMaxNesting deep, and a script may make a clip whose
// first frame makes another). A player plays on one thread.
constexpr int kMaxNestedMoves = 64;
constexpr int kMaxNestedEntries = 4 * kMaxNesting;
thread_local int nestedMoves = 0;
thread_local int nestedEntries = 0;

}  // namespace

Matrix Matrix::operator*(const Matrix& m) const {
  return {a * m.a + c * m.b, b * m.a + d * m.b, a * m.c + c * m.d, b * m.c + d * m.d, a * m.tx + c * m.ty + tx,
          b * m.tx + d * m.ty + ty};
}

bool Matrix::invert(Matrix& out) const {
  double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return false;
  out.a = d / det;
  out.b = -b / det;
  out.c = -c / det;
  out.d = a / det;
  out.tx = -(out.a * tx + out.c * ty);
  out.ty = -(out.b * tx + out.d * ty);
  return true;
}

void Matrix::apply(double& x, double& y) const {
  double nx = a * x + c * y + tx, ny = b * x + d * y + ty;
  x = nx;
  y = ny;
}

// ---- DisplayObject -------------------------------------------------------

DisplayObject::~DisplayObject() {
  if (link_) --link_->liveObjects;
}

void DisplayObject::setOwningPlayer(Player& p) {
  if (link_) return;  // made once, by one player
  link_ = p.link_;
  ++link_->liveObjects;
}

#define SETTER(fn, field)            \
  void DisplayObject::fn(double v) { \
    if (field == v) return;          \
    field = v;                       \
    markChanged();            \
  }
SETTER(setX, x_)
SETTER(setY, y_)
SETTER(setRotation, rot_)
SETTER(setScaleX, sx_)
SETTER(setScaleY, sy_)
SETTER(setSkew, skew_)
#undef SETTER

void DisplayObject::setAlpha256(int a) {
  a = std::clamp(a, 0, 256);
  if (alpha_ == a) return;
  alpha_ = a;
  markChanged();
}

void DisplayObject::setVisible(bool v) {
  if (visible_ == v) return;
  visible_ = v;
  markChanged();
}

double DisplayObject::rotation() const {
  double r = std::fmod(rot_, 360.0);
  if (r > 180) r -= 360;
  if (r < -180) r += 360;
  return r;
}

void DisplayObject::onListenerAdded(const std::string& type) {
  if (Player* p = owningPlayer(); p && type == Event::ENTER_FRAME) p->registerEnterFrame(this);
}

Player& DisplayObject::player() const {
  if (playerGone()) throw ScriptError("no player: the player that made the object is gone");
  if (!link_) throw ScriptError("no player: the object was made outside one");
  return *link_->player;
}

void DisplayObject::markChanged() {
  bool hit = hitRelevant_;
  DisplayObject* o = this;
  while (o->owner_) {
    o = o->owner_;
    hit = hit || o->isButton_;  // a button's records are its hit area
  }
  if (auto* s = dynamic_cast<Stage*>(o)) {
    ++s->version_;
    if (hit) ++s->hitVersion_;
  }
}

DisplayObjectContainer* DisplayObject::parent() const { return dynamic_cast<DisplayObjectContainer*>(owner_); }

Stage* DisplayObject::stage() const {
  const DisplayObject* o = this;
  while (o->owner_) o = o->owner_;
  return const_cast<Stage*>(dynamic_cast<const Stage*>(o));
}

void DisplayObject::applyPlacement(const Placement& p) {
  setX(p.x);
  setY(p.y);
  setScaleX(p.scaleX);
  setScaleY(p.scaleY);
  setRotation(p.rotation);
  setSkew(p.skew);
  setAlpha256(p.alpha);
}

Matrix DisplayObject::matrix() const {
  double r = rot_ * kPi / 180.0;
  double cr = std::cos(r), sr = std::sin(r);
  double k = -std::tan(skew_ * kPi / 180.0);
  // translate * rotate * shear * scale
  Matrix rot{cr, sr, -sr, cr, x_, y_};
  Matrix shear{1, 0, k, 1, 0, 0};
  Matrix scale{sx_, 0, 0, sy_, 0, 0};
  return rot * shear * scale;
}

Matrix DisplayObject::concatenatedMatrix() const {
  Matrix m = matrix();
  for (const DisplayObject* o = owner_; o; o = o->owner_) m = o->matrix() * m;
  return m;
}

bool DisplayObject::globalToLocal(double sx, double sy, double& lx, double& ly) const {
  Matrix inv;
  if (!concatenatedMatrix().invert(inv)) return false;
  lx = sx;
  ly = sy;
  inv.apply(lx, ly);
  return true;
}

// ---- TextField, SimpleButton ---------------------------------------------

void TextField::setText(const std::string& t) {
  if (t == text_.str()) return;
  text_ = SharedString(t);
  markChanged();
}

// The records may outlive the button (a frame tick holds the clips it is
// about to advance): they must not point at it once it is gone.
SimpleButton::~SimpleButton() {
  for (auto& r : records_)
    if (r.obj->owner_ == this) r.obj->owner_ = nullptr;
}

void SimpleButton::addRecord(DisplayObjectPtr obj, unsigned states) {
  obj->owner_ = this;
  records_.push_back({std::move(obj), states});
  markChanged();
}

void SimpleButton::setShownState(unsigned s) {
  if (s == shown_) return;
  shown_ = s;
  markChanged();
}

// ---- DisplayObjectContainer ---------------------------------------------

DisplayObjectContainer::~DisplayObjectContainer() {
  for (auto& c : children_) c->owner_ = nullptr;
}

void DisplayObjectContainer::detach(DisplayObject& child) {
  if (!child.owner_) return;
  auto* p = dynamic_cast<DisplayObjectContainer*>(child.owner_);
  if (p) {
    auto& v = p->children_;
    auto it = std::find_if(v.begin(), v.end(), [&](const DisplayObjectPtr& c) { return c.get() == &child; });
    if (it != v.end()) v.erase(it);
  }
  child.owner_ = nullptr;
  if (p) p->markChanged();  // it leaves what it stood on
}

void DisplayObjectContainer::noteTargets(const DisplayObject& child) {
  if (!child.hitRelevant_) return;
  // Set on the way up only as far as the first that has it: whatever holds
  // that one was marked when it came in.
  for (DisplayObject* o = this; o && !o->hitRelevant_; o = o->owner_) o->hitRelevant_ = true;
}

DisplayObjectPtr DisplayObjectContainer::addChild(DisplayObjectPtr child) {
  return addChildAt(child, -1);
}

DisplayObjectPtr DisplayObjectContainer::addChildAt(DisplayObjectPtr child, int index) {
  if (!child) throw ScriptError("addChild: the child is null");
  for (DisplayObject* o = this; o; o = o->owner_)
    if (o == child.get()) throw ScriptError("addChild: an object cannot contain itself");
  detach(*child);
  if (index < 0 || index > numChildren()) index = numChildren();
  children_.insert(children_.begin() + index, child);
  child->owner_ = this;
  noteTargets(*child);
  markChanged();
  return child;
}

void DisplayObjectContainer::insertByDepth(DisplayObjectPtr child) {
  // Before the first timeline object that is deeper; script-added objects
  // (depth 0) stay on top.
  size_t i = 0;
  while (i < children_.size() && children_[i]->depth_ > 0 && children_[i]->depth_ < child->depth_) ++i;
  detach(*child);
  children_.insert(children_.begin() + static_cast<long>(i), child);
  child->owner_ = this;
  noteTargets(*child);
  markChanged();
}

void DisplayObjectContainer::insertAllByDepth(const std::vector<DisplayObjectPtr>& made) {
  if (made.empty()) return;
  if (!std::is_sorted(made.begin(), made.end(),
                      [](const DisplayObjectPtr& a, const DisplayObjectPtr& b) { return a->depth_ < b->depth_; })) {
    for (auto& c : made) insertByDepth(c);
    return;
  }
  // insertByDepth in turn puts each after every earlier one of a lower depth
  // and just before one of the same depth, so each run of one depth lands
  // reversed where that depth's scan of the old children stops.
  for (auto& c : made) detach(*c);
  std::vector<DisplayObjectPtr> out;
  out.reserve(children_.size() + made.size());
  size_t j = 0;
  for (size_t k = 0; k < made.size();) {
    int d = made[k]->depth_;
    size_t end = k;
    while (end < made.size() && made[end]->depth_ == d) ++end;
    while (j < children_.size() && children_[j]->depth_ > 0 && children_[j]->depth_ < d) out.push_back(children_[j++]);
    for (size_t m = end; m > k; --m) out.push_back(made[m - 1]);
    k = end;
  }
  out.insert(out.end(), children_.begin() + static_cast<long>(j), children_.end());
  children_ = std::move(out);
  for (auto& c : made) {
    c->owner_ = this;
    noteTargets(*c);
    markChanged();
  }
}

void DisplayObjectContainer::removeWhere(const std::function<bool(const DisplayObject&)>& leaves) {
  size_t kept = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    if (leaves(*children_[i])) {
      children_[i]->owner_ = nullptr;
      continue;
    }
    if (kept != i) children_[kept] = std::move(children_[i]);
    ++kept;
  }
  if (kept == children_.size()) return;
  children_.resize(kept);
  markChanged();
}

DisplayObjectPtr DisplayObjectContainer::removeChildAt(int index) {
  if (index < 0 || index >= numChildren())
    throw ScriptError("removeChildAt: index " + std::to_string(index) + " is out of range");
  DisplayObjectPtr c = children_[static_cast<size_t>(index)];
  children_.erase(children_.begin() + index);
  c->owner_ = nullptr;
  markChanged();
  return c;
}

DisplayObjectPtr DisplayObjectContainer::removeChild(const DisplayObjectPtr& child) {
  int i = getChildIndex(child.get());
  if (i < 0) throw ScriptError("removeChild: not a child");
  return removeChildAt(i);
}

DisplayObjectPtr DisplayObjectContainer::getChildAt(int index) const {
  if (index < 0 || index >= numChildren())
    throw ScriptError("getChildAt: index " + std::to_string(index) + " is out of range");
  return children_[static_cast<size_t>(index)];
}

DisplayObjectPtr DisplayObjectContainer::getChildByName(const std::string& name) const {
  for (auto& c : children_)
    if (c->name() == name) return c;
  return nullptr;
}

int DisplayObjectContainer::getChildIndex(const DisplayObject* child) const {
  for (size_t i = 0; i < children_.size(); ++i)
    if (children_[i].get() == child) return static_cast<int>(i);
  return -1;
}

// ---- MovieClip ---------------------------------------------------------------

MovieClip::MovieClip() = default;
MovieClip::~MovieClip() = default;

void MovieClip::attachSymbol(std::shared_ptr<const CharacterDef> d, std::string cls) {
  def_ = std::move(d);
  timeline_ = def_ ? &def_->timeline : nullptr;
  if (!cls.empty()) className_ = std::move(cls);
}

void MovieClip::setFrameScript(int index, std::function<void()> fn) {
  if (fn)
    scripts_[index] = std::move(fn);
  else
    scripts_.erase(index);
}


std::vector<std::pair<std::string, Value>> MovieClip::scalarFields() const {
  std::vector<std::pair<std::string, Value>> out;
  for (const auto& f : scalarFields_) out.emplace_back(f.name, f.number ? Value(*f.number) : *f.value);
  return out;
}

void MovieClip::play() { playing_ = true; }
void MovieClip::stop() { playing_ = false; }
void MovieClip::nextFrame() { gotoFrame(std::min(current_ + 1, totalFrames()), false); }
void MovieClip::prevFrame() { gotoFrame(std::max(current_ - 1, 1), false); }
void MovieClip::gotoAndStop(int f) { gotoFrame(f, false); }
void MovieClip::gotoAndPlay(int f) { gotoFrame(f, true); }

void MovieClip::gotoAndStop(const std::string& label) {
  if (!timeline_ || !timeline_->labels.count(label)) throw ScriptError("gotoAndStop: no frame label " + label);
  gotoFrame(timeline_->labels.at(label), false);
}
void MovieClip::gotoAndPlay(const std::string& label) {
  if (!timeline_ || !timeline_->labels.count(label)) throw ScriptError("gotoAndPlay: no frame label " + label);
  gotoFrame(timeline_->labels.at(label), true);
}

void MovieClip::gotoFrame(int frame, bool play) {
  if (playerGone()) throw ScriptError("the player that made this clip is gone");
  frame = std::clamp(frame, 1, totalFrames());
  playing_ = play;
  if (frame == current_) return;  // no entry: no script, no sound
  // Held for the move: its script may drop the clip's last other owner.
  auto self = weak_from_this().lock();
  NestingGuard move(nestedMoves, kMaxNestedMoves, "frame moves", "scripts moving clips to each other without end");
  enterFrame(frame);
}

void MovieClip::enterFirstFrame() {
  current_ = 0;
  enterFrame(1);
}

void MovieClip::advance() {
  if (!playing_) return;
  int total = totalFrames();
  if (total <= 1) return;
  enterFrame(current_ >= total ? 1 : current_ + 1);
}

bool MovieClip::attachedToStage() const { return stage() != nullptr; }

void MovieClip::setNamed(const std::string& name, const DisplayObjectPtr& obj) {
  bool declared = false;
  for (auto& s : objectFields_)
    if (name == s.name) {
      s.set(obj);
      declared = true;
    }
  if (!declared) setProperty(name, Value(obj));
}

DisplayObjectPtr MovieClip::instantiate(const Life& life) {
  Player* player = owningPlayer();
  if (!player) throw ScriptError("a timeline object outside a player");
  DisplayObjectPtr obj = player->instantiate(life.character);
  obj->depth_ = life.depth;
  obj->lifeId_ = life.id;
  obj->clipDepth_ = life.clipDepth;
  obj->name_ = SharedString(def_, life.name);
  return obj;
}

void MovieClip::enterFrame(int frame) {
  NestingGuard entry(nestedEntries, kMaxNestedEntries, "frames entered",
                     "scripts making clips inside each other without end");
  Player* player = owningPlayer();
  current_ = frame;
  if (player && this == player->root().get()) {
    for (auto& b : player->movie().bindings)
      if (b.frame == frame) player->classes().setUp(b.className);
  }
  if (timeline_ && frame >= 1 && frame <= timeline_->frames) {
    const auto& lives = timeline_->lives;
    const std::vector<int> here = timeline_->livesOn(frame);
    // Children and lives meet through sorted life ids, so a frame costs what
    // its children and lives do, not their product. The first child of each
    // life id is its object; `byLife` also holds the leavers until the
    // frame is placed.
    std::vector<int> hereIds;
    hereIds.reserve(here.size());
    for (int li : here) hereIds.push_back(lives[static_cast<size_t>(li)].id);
    if (!std::is_sorted(hereIds.begin(), hereIds.end())) std::sort(hereIds.begin(), hereIds.end());
    std::vector<std::pair<int, DisplayObjectPtr>> byLife;
    for (auto& c : children())
      if (c->lifeId_ >= 0) byLife.emplace_back(c->lifeId_, c);
    auto byId = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(byLife.begin(), byLife.end(), byId)) std::stable_sort(byLife.begin(), byLife.end(), byId);
    // Objects whose life does not reach this frame leave.
    removeWhere([&](const DisplayObject& c) {
      return c.lifeId_ >= 0 && !std::binary_search(hereIds.begin(), hereIds.end(), c.lifeId_);
    });
    // Objects of this frame: moved if they stay, made if they are new. The
    // new ones go in together, those made before a failure included.
    std::vector<std::pair<const Life*, DisplayObjectPtr>> made;
    auto insertMade = [&] {
      if (made.empty()) return;
      std::vector<DisplayObjectPtr> objs;
      objs.reserve(made.size());
      for (auto& m : made) objs.push_back(m.second);
      insertAllByDepth(objs);
    };
    try {
      for (int li : here) {
        const Life& life = lives[static_cast<size_t>(li)];
        const Placement pl = life.at(frame);
        auto found = std::lower_bound(byLife.begin(), byLife.end(), life.id,
                                      [](const auto& e, int id) { return e.first < id; });
        if (found != byLife.end() && found->first == life.id) {
          found->second->applyPlacement(pl);
          continue;
        }
        DisplayObjectPtr obj = instantiate(life);
        obj->applyPlacement(pl);
        made.push_back({&life, std::move(obj)});
      }
    } catch (...) {
      insertMade();
      throw;
    }
    insertMade();
    for (auto& [life, obj] : made)
      if (!life->name.empty()) setNamed(life->name, obj);
    if (player) {
      auto it = timeline_->sounds.find(frame);
      if (it != timeline_->sounds.end()) player->startSounds(it->second);
    }
  }
  // No change marked here: what a frame changes (objects that come, go or
  // move) marks itself, and a frame that looks like the last draws nothing new.
  auto it = scripts_.find(frame - 1);
  if (it != scripts_.end()) {
    auto fn = it->second;  // the script may replace itself
    fn();
  }
}

}  // namespace player
