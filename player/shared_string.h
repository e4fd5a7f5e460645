#pragma once
// A string held once and shared, never changed in place: the texts and names
// the movie gives are kept by the movie and pointed at by every object placed
// from them, however many there are. Setting one makes a buffer of its own.

#include <memory>
#include <string>
#include <utility>

namespace player {

class SharedString {
 public:
  SharedString() = default;
  // A buffer of its own.
  explicit SharedString(std::string s)
      : s_(s.empty() ? nullptr : std::make_shared<const std::string>(std::move(s))) {}
  // `s` itself, kept alive by `owner` (the movie holding it).
  template <class T>
  SharedString(const std::shared_ptr<T>& owner, const std::string& s) : s_(owner, &s) {}

  const std::string& str() const { return s_ ? *s_ : none(); }
  bool empty() const { return str().empty(); }

  // Equal text; two holders of one buffer compare without reading it.
  friend bool operator==(const SharedString& a, const SharedString& b) {
    return a.s_ == b.s_ || a.str() == b.str();
  }

 private:
  static const std::string& none() {
    static const std::string none;
    return none;
  }
  std::shared_ptr<const std::string> s_;
};

}  // namespace player
