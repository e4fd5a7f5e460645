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
  std::string sign = d < 0 ? "-" : "";
  d = std::fabs(d);
  // The shortest digits that read back as the same number...
  char buf[40];
  for (int prec = 0; prec <= 16; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::string s = buf;
  size_t e = s.find('e');
  std::string digits = s.substr(0, 1) + (e > 2 ? s.substr(2, e - 2) : "");
  int k = static_cast<int>(digits.size());
  int n = std::atoi(s.c_str() + e + 1) + 1;  // where the decimal point goes
  // ...laid out plain from 1e-6 up to 1e21, with an exponent beyond. Built
  // with appends: GCC 12 warns falsely on long string sums at -O3.
  std::string out = sign;
  if (k <= n && n <= 21) {
    out.append(digits).append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<size_t>(n)).append(".").append(digits, static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out.append("0.").append(static_cast<size_t>(-n), '0').append(digits);
  } else {
    out.append(digits, 0, 1);
    if (k > 1) out.append(".").append(digits, 1);
    out.append(n - 1 >= 0 ? "e+" : "e-").append(std::to_string(std::abs(n - 1)));
  }
  return out;
}

double Value::toNumber() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (isNull()) return 0;
  if (auto* s = std::get_if<std::string>(&v_)) {
    // Surrounding white space does not count; "Infinity" is the only
    // spelling of infinity (the C library also takes "inf" and "nan").
    size_t b = s->find_first_not_of(" \t\n\r\f\v"), e = s->find_last_not_of(" \t\n\r\f\v");
    if (b == std::string::npos) return 0;
    std::string t = s->substr(b, e - b + 1);
    std::string body = (t[0] == '-' || t[0] == '+') ? t.substr(1) : t;
    if (body == "Infinity") return t[0] == '-' ? -INFINITY : INFINITY;
    if (body.find_first_of("iInNpP") != std::string::npos) return NAN;
    char* end = nullptr;
    double d = std::strtod(t.c_str(), &end);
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
