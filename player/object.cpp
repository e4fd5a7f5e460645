#include "player/object.h"

#include <algorithm>

namespace player {

NestingGuard::NestingGuard(int& depth, int limit, const char* what, const char* why) : depth_(depth) {
  if (depth_ >= limit)
    throw ScriptError(std::string(what) + " nested more than " + std::to_string(limit) + " deep (" + why + ")");
  ++depth_;
}

Value Object::getProperty(const std::string& key) const {
  auto it = props_.find(key);
  return it == props_.end() ? Value() : it->second;
}

void Object::setProperty(const std::string& key, Value v) { props_[key] = std::move(v); }

std::weak_ptr<const void> Object::lifeToken() const {
  if (!life_) life_ = std::make_shared<const char>(0);
  return life_;
}

namespace {

// Dispatches from inside listeners, nested, on this thread (a player plays
// on one): deeper than any movie's events cascade.
constexpr int kMaxNestedDispatches = 256;
thread_local int nestedDispatches = 0;

// The object held for a call where it is shared; null where it is not (a
// member, a local: its owner keeps it alive), and `going` set where it was
// shared and its last owner is already letting go of it.
std::shared_ptr<const Object> holdForCall(const Object& o, bool& going) {
  std::weak_ptr<const Object> w = o.weak_from_this();
  auto held = w.lock();
  // An empty weak link never pointed at an owner; an expired one did.
  std::weak_ptr<const Object> none;
  going = !held && (w.owner_before(none) || none.owner_before(w));
  return held;
}

}  // namespace

bool EventDispatcher::hasEventListener(const std::string& type) const { return listenerCount(type) > 0; }

size_t EventDispatcher::listenerCount(const std::string& type) const {
  auto it = listeners_.find(type);
  if (it == listeners_.end()) return 0;
  return static_cast<size_t>(std::count_if(it->second.begin(), it->second.end(), [](const Listener& l) { return !l.gone(); }));
}

void EventDispatcher::addListener(const std::string& type, const ListenerKey& key, std::function<void(Event&)> fn,
                                  const Object& listener) {
  auto& list = listeners_[type];
  // A listener whose object is gone makes room: a new object may stand at
  // the same address.
  std::erase_if(list, [](const Listener& l) { return l.gone(); });
  for (auto& l : list)
    if (l.key == key) return;
  list.push_back({key, std::move(fn), &listener, listener.lifeToken()});
  onListenerAdded(type);
}

void EventDispatcher::removeListener(const std::string& type, const ListenerKey& key) {
  auto it = listeners_.find(type);
  if (it == listeners_.end()) return;
  auto& list = it->second;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Listener& l) { return l.key == key; }), list.end());
  if (list.empty()) listeners_.erase(it);
}

void EventDispatcher::onListenerAdded(const std::string&) {}

void EventDispatcher::dispatchLocal(Event& e) {
  auto it = listeners_.find(e.type);
  if (it == listeners_.end()) return;
  bool going = false;
  auto self = holdForCall(*this, going);
  if (going) return;
  NestingGuard nest(nestedDispatches, kMaxNestedDispatches, "events dispatched",
                    "listeners dispatching to each other without end");
  // Listeners added or removed by a handler take effect from the next event;
  // a listener removed before its turn is skipped.
  std::vector<Listener> snapshot = it->second;
  e.currentTarget = this;
  for (auto& l : snapshot) {
    auto cur = listeners_.find(e.type);
    if (cur == listeners_.end()) break;
    bool still = std::any_of(cur->second.begin(), cur->second.end(), [&](const Listener& x) { return x.key == l.key; });
    if (!still || l.gone()) continue;
    auto held = holdForCall(*l.listener, going);
    if (!going) l.fn(e);
  }
}

}  // namespace player
