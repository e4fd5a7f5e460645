// Own PRNG and noise so output does not depend on the standard library's distributions.
#pragma once
#include <cmath>
#include <cstdint>

namespace assetgen {

// Each call advances state by a fixed odd constant and then scrambles it, so a given seed always
// yields the same sequence.
struct SplitMix64 {
  std::uint64_t state;
  explicit SplitMix64(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // [0, 1)
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // The result is in [0, n) for positive n because uniform() stays below 1 and the cast truncates;
  // n = 14 gives 0 to 13.
  int below(int n) { return static_cast<int>(uniform() * n); }
};

// Stateless: the same x, y and seed always give the same hash, so the noise needs no stored table.
inline std::uint64_t hash3(std::int64_t x, std::int64_t y, std::uint64_t seed) {
  std::uint64_t h = seed ^ (static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^
                    (static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full);
  h = (h ^ (h >> 31)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 29)) * 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

// Lattice value in [-1, 1].
inline double lattice(std::int64_t x, std::int64_t y, std::uint64_t seed) {
  // The top 53 bits scaled by 2^-52 span [0, 2), and subtracting 1 shifts that down.
  return static_cast<double>(hash3(x, y, seed) >> 11) * 0x1.0p-52 - 1.0;
}

// Quintic fade: 0 at t = 0 and 1 at t = 1, with flat slope at both ends; t = 0.5 gives 0.125 * 4 =
// 0.5.
inline double smooth(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

// Value noise in about [-1, 1].
inline double valueNoise(double x, double y, std::uint64_t seed) {
  // floor, not truncation, so negative inputs pick the cell to their left: x = -0.3 gives cell -1
  // and fraction 0.7.
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  const double a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  const double c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  const double top = a + (b - a) * tx, bottom = c + (d - c) * tx;
  return top + (bottom - top) * ty;
}

// Octaves are summed at halving amplitude and 2.03x frequency, each with its own seed offset, then
// divided by the total weight; three octaves divide by 1.75. octaves must be at least 1, otherwise
// the result is 0/0.
inline double fbm(double x, double y, int octaves, std::uint64_t seed) {
  double sum = 0.0, amp = 1.0, norm = 0.0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * valueNoise(x, y, seed + 0x1000u * static_cast<std::uint64_t>(i));
    norm += amp;
    amp *= 0.5;
    x *= 2.03;
    y *= 2.03;
  }
  return sum / norm;
}

}  // namespace assetgen
