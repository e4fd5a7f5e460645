#pragma once
// The root of every runtime object: dynamic properties, and events.

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "player/value.h"

namespace player {

// A script fault (a null reference, an index out of range): the handler that
// raised it stops there, the player goes on.
class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Scripts calling into scripts without end (a frame's script moving its clip
// to a frame whose script moves it back, a listener dispatching its own event
// again) would recurse until the stack runs out. Held for a call, this counts
// the calls nested on the thread at `depth` and refuses one past `limit`
// with a ScriptError naming `what` (what nests) and `why` (the likely cause).
class NestingGuard {
 public:
  NestingGuard(int& depth, int limit, const char* what, const char* why);
  ~NestingGuard() { --depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  int& depth_;
};

class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  virtual ~Object() = default;
  // An object is one thing in one place: a copy would share its listeners'
  // targets, and a copy of a part (an EventDispatcher of a clip) slices.
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  Value getProperty(const std::string& key) const;
  void setProperty(const std::string& key, Value v);
  bool hasProperty(const std::string& key) const { return props_.count(key) != 0; }
  size_t propertyCount() const { return props_.size(); }

  // Expires when the object goes, however it was owned (shared, a member, on
  // the stack): what tells a dispatcher that a listener is gone.
  std::weak_ptr<const void> lifeToken() const;

 private:
  std::unordered_map<std::string, Value> props_;
  mutable std::shared_ptr<const char> life_;  // made on the first lifeToken()
};

class DisplayObject;
class EventDispatcher;

struct Event {
  static constexpr const char* ENTER_FRAME = "enterFrame";
  explicit Event(std::string t) : type(std::move(t)) {}
  virtual ~Event() = default;
  std::string type;
  EventDispatcher* target = nullptr;
  EventDispatcher* currentTarget = nullptr;
};

struct MouseEvent : Event {
  static constexpr const char* CLICK = "click";
  MouseEvent(std::string t, double sx, double sy) : Event(std::move(t)), stageX(sx), stageY(sy) {}
  double stageX, stageY;
};

// A listener is a method of an object: the same method of the same object
// registered twice for one type is one listener.
struct ListenerKey {
  const void* self = nullptr;
  const std::type_info* method_type = nullptr;
  unsigned char method_bits[16] = {};
  friend bool operator==(const ListenerKey& a, const ListenerKey& b) {
    return a.self == b.self && *a.method_type == *b.method_type &&
           std::memcmp(a.method_bits, b.method_bits, sizeof a.method_bits) == 0;
  }
};

class EventDispatcher : public Object {
 public:
  // A listener does not keep its object alive: an object that goes away
  // takes its listeners with it. (Holding it would make a cycle wherever a
  // clip listens on its own children.) Only objects listen, so every
  // listener is tracked; a shared one is held for its call.
  template <class T, class E>
  void addEventListener(const std::string& type, T* self, void (T::*method)(E&)) {
    static_assert(std::is_base_of_v<Event, E>);
    static_assert(std::is_base_of_v<Object, T>, "a listener is an Object, so its going is seen");
    addListener(type, keyOf(self, method), [self, method](Event& e) { (self->*method)(static_cast<E&>(e)); },
                *self);
  }
  template <class T, class E>
  void removeEventListener(const std::string& type, T* self, void (T::*method)(E&)) {
    removeListener(type, keyOf(self, method));
  }
  bool hasEventListener(const std::string& type) const;
  size_t listenerCount(const std::string& type) const;

  // Calls this object's own listeners for e (no bubbling). This object and
  // each listener, where shared, are held for the call: a listener may drop
  // the last other owner of either.
  void dispatchLocal(Event& e);

 protected:
  virtual void onListenerAdded(const std::string& type);

 private:
  struct Listener {
    ListenerKey key;
    std::function<void(Event&)> fn;
    const Object* listener;
    std::weak_ptr<const void> alive;  // the listener's life token
    bool gone() const { return alive.expired(); }
  };
  template <class T, class M>
  static ListenerKey keyOf(T* self, M method) {
    static_assert(sizeof(M) <= sizeof(ListenerKey::method_bits));
    ListenerKey k;
    k.self = self;
    k.method_type = &typeid(M);
    std::memcpy(k.method_bits, &method, sizeof(M));
    return k;
  }
  void addListener(const std::string& type, const ListenerKey& key, std::function<void(Event&)> fn,
                   const Object& listener);
  void removeListener(const std::string& type, const ListenerKey& key);

  std::map<std::string, std::vector<Listener>> listeners_;
};

}  // namespace player
