#include "player/value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "player/object.h"

namespace player {

std::string numberToString(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == 0) return "0";
  if (std::fabs(d) < 1e15 && d == std::trunc(d)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  // Shortest text that reads back as the same number.
  char buf[40];
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

double Value::toNumber() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (isNull()) return 0;
  if (auto* s = std::get_if<std::string>(&v_)) {
    if (s->empty()) return 0;
    char* end = nullptr;
    double d = std::strtod(s->c_str(), &end);
    return (end && *end == '\0') ? d : NAN;
  }
  return NAN;
}

std::string Value::toString() const {
  if (isUndefined()) return "undefined";
  if (isNull()) return "null";
  if (auto* d = std::get_if<double>(&v_)) return numberToString(*d);
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  return "[object Object]";
}

uint32_t Value::toUint32() const {
  double d = toNumber();
  if (!std::isfinite(d)) return 0;
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0) m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

std::shared_ptr<Object> Value::toObject() const {
  if (auto* o = std::get_if<std::shared_ptr<Object>>(&v_)) return *o;
  return nullptr;
}

bool operator==(const Value& a, const Value& b) {
  bool an = a.isUndefined() || a.isNull(), bn = b.isUndefined() || b.isNull();
  if (an || bn) return an && bn;
  if (a.isObject() || b.isObject()) return a.toObject() == b.toObject();
  if (a.isString() && b.isString()) return std::get<std::string>(a.v_) == std::get<std::string>(b.v_);
  return a.toNumber() == b.toNumber();
}

}  // namespace player
