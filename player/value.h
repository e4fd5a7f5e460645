#pragma once
// Untyped values as the movie's scripts see them: undefined, null, numbers,
// strings and object references.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace player {

class Object;

struct Undefined {
  friend bool operator==(Undefined, Undefined) { return true; }
};

class Value {
 public:
  Value() = default;
  Value(Undefined) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(double d) : v_(d) {}
  Value(int i) : v_(static_cast<double>(i)) {}
  Value(unsigned u) : v_(static_cast<double>(u)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Value(std::shared_ptr<T> o) : v_(std::static_pointer_cast<Object>(std::move(o))) {}

  bool isUndefined() const { return std::holds_alternative<Undefined>(v_); }
  bool isNull() const { return std::holds_alternative<std::nullptr_t>(v_); }
  bool isNumber() const { return std::holds_alternative<double>(v_); }
  bool isString() const { return std::holds_alternative<std::string>(v_); }
  bool isObject() const { return std::holds_alternative<std::shared_ptr<Object>>(v_); }

  // Undefined reads as NaN, null as 0, a string by its numeric text.
  double toNumber() const;
  // Numbers print as the scripts print them: "3", "0.5", "NaN".
  std::string toString() const;
  // The interval ids and frame numbers that the scripts pass on.
  uint32_t toUint32() const;
  std::shared_ptr<Object> toObject() const;
  template <class T>
  std::shared_ptr<T> as() const {
    return std::dynamic_pointer_cast<T>(toObject());
  }

  // Loose equality: numbers by value (NaN equals nothing), undefined == null.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<Undefined, std::nullptr_t, double, std::string, std::shared_ptr<Object>> v_;
};

std::string numberToString(double d);

}  // namespace player
