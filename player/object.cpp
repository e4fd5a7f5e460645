#include "player/object.h"

#include <algorithm>

#include "player/player.h"

namespace player {

Value Object::getProperty(const std::string& key) const {
  auto it = props_.find(key);
  return it == props_.end() ? Value() : it->second;
}

void Object::setProperty(const std::string& key, Value v) { props_[key] = std::move(v); }

bool EventDispatcher::hasEventListener(const std::string& type) const { return listenerCount(type) > 0; }

size_t EventDispatcher::listenerCount(const std::string& type) const {
  auto it = listeners_.find(type);
  return it == listeners_.end() ? 0 : it->second.size();
}

void EventDispatcher::addListener(const std::string& type, const ListenerKey& key, std::function<void(Event&)> fn) {
  auto& list = listeners_[type];
  for (auto& l : list)
    if (l.key == key) return;
  list.push_back({key, std::move(fn)});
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
  // Listeners added or removed by a handler take effect from the next event;
  // a listener removed before its turn is skipped.
  std::vector<Listener> snapshot = it->second;
  e.currentTarget = this;
  for (auto& l : snapshot) {
    auto cur = listeners_.find(e.type);
    if (cur == listeners_.end()) break;
    bool still = std::any_of(cur->second.begin(), cur->second.end(), [&](const Listener& x) { return x.key == l.key; });
    if (still) l.fn(e);
  }
}

}  // namespace player
