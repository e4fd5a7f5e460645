// Synthesizes the movie's sounds as 16-bit PCM WAV files: sounds OUTDIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rng.h"

using namespace assetgen;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;

// Holds one sample buffer per channel, all zero at start and all `frames` long, so generators can
// mix by adding into it.
struct Sound {
  int rate;
  std::size_t frames;
  std::vector<std::vector<double>> ch;
  Sound(int r, int channels, std::size_t n) : rate(r), frames(n), ch(channels, std::vector<double>(n, 0.0)) {}
  double seconds() const { return double(frames) / rate; }
};

// MIDI note 69 maps to 440 Hz, and each semitone multiplies by 2^(1/12); note 81 gives 880 Hz.
double midiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Clamped Hermite ramp from 0 to 1; with e0 = 0, e1 = 1.7 and x = 0.85, t = 0.5 gives 0.5.
double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// RBJ biquad; coefficients may be changed while running for sweeps.
struct Biquad {
  // Coefficients are already divided by a0, so run() needs no division.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  enum Kind { LowPass, HighPass, BandPass };
  // The frequency is capped at 0.45 * rate to stay below Nyquist. Only the coefficients change
  // here, and the x1..y2 history is kept, so calling set every few samples sweeps the filter
  // without resetting it.
  void set(Kind kind, double rate, double freq, double q) {
    const double w = kTwoPi * std::min(freq, rate * 0.45) / rate;
    const double cw = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    double n0, n1, n2;
    if (kind == LowPass) {
      n0 = (1 - cw) / 2; n1 = 1 - cw; n2 = (1 - cw) / 2;
    } else if (kind == HighPass) {
      n0 = (1 + cw) / 2; n1 = -(1 + cw); n2 = (1 + cw) / 2;
    } else {
      n0 = alpha; n1 = 0; n2 = -alpha;
    }
    const double a0 = 1 + alpha;
    b0 = n0 / a0; b1 = n1 / a0; b2 = n2 / a0;
    a1 = -2 * cw / a0; a2 = (1 - alpha) / a0;
  }
  // Direct form I: each output mixes the current input with the last two inputs and outputs, and
  // then the history shifts by one.
  double run(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
  }
};

// Indices past the end are dropped, so tails that run beyond the buffer are simply cut. A mono
// buffer ignores pan. In stereo, pan 0.5 gives cos = sin = 0.707 on both sides, and the squared
// gains sum to 1.
void addMono(Sound& s, std::size_t i, double v, double pan) {
  if (i >= s.frames) return;
  if (s.ch.size() == 1) {
    s.ch[0][i] += v;
    return;
  }
  // Equal-power pan, pan in [0, 1].
  s.ch[0][i] += v * std::cos(pan * kPi / 2);
  s.ch[1][i] += v * std::sin(pan * kPi / 2);
}

// Water bubble: a sine whose pitch rises as it decays.
void bubble(Sound& s, double at, double f0, double amp, double tau, double pan) {
  // The sound lasts 7 decay times; tau = 0.02 at 44100 Hz gives 0.14 s, or 6174 frames. The pitch
  // rises linearly to 2.8 * f0 at t = 3 * tau. The phase is accumulated so the sweep stays
  // continuous, and a 2 ms linear attack avoids a click.
  const auto start = std::size_t(at * s.rate);
  const auto len = std::size_t(tau * 7.0 * s.rate);
  double phase = 0.0;
  for (std::size_t k = 0; k < len; ++k) {
    const double t = double(k) / s.rate;
    const double f = f0 * (1.0 + 1.8 * t / (tau * 3.0));
    phase += kTwoPi * std::min(f, s.rate * 0.45) / s.rate;
    const double env = std::min(1.0, t / 0.002) * std::exp(-t / tau);
    addMono(s, start + k, amp * env * std::sin(phase), pan);
  }
}

// Struck tone; partials given as (ratio, gain, decay time).
struct Partial {
  double ratio, gain, tau;
};

// The length is 8 times the longest partial decay, so the bell's tau of 0.7 gives 5.6 s, and
// addMono cuts whatever falls past the buffer. Partials at or above 0.45 * rate are skipped to
// avoid aliasing. Each partial has a fixed frequency, so its phase is computed directly from t.
void strike(Sound& s, double at, double freq, double amp, double pan, const std::vector<Partial>& partials,
            double attack = 0.003) {
  const auto start = std::size_t(at * s.rate);
  double longest = 0.0;
  for (const auto& p : partials) longest = std::max(longest, p.tau);
  const auto len = std::size_t(longest * 8.0 * s.rate);
  for (std::size_t k = 0; k < len; ++k) {
    const double t = double(k) / s.rate;
    double v = 0.0;
    for (const auto& p : partials) {
      const double f = freq * p.ratio;
      if (f >= s.rate * 0.45) continue;
      v += p.gain * std::exp(-t / p.tau) * std::sin(kTwoPi * f * t);
    }
    addMono(s, start + k, amp * std::min(1.0, t / attack) * v, pan);
  }
}

const std::vector<Partial> kBell = {{1.0, 1.0, 0.7}, {2.76, 0.35, 0.25}, {5.40, 0.12, 0.10}, {8.93, 0.05, 0.05}};
const std::vector<Partial> kMarimba = {{1.0, 1.0, 0.35}, {3.93, 0.25, 0.06}, {9.2, 0.06, 0.02}};
const std::vector<Partial> kBass = {{1.0, 1.0, 0.30}, {2.0, 0.3, 0.15}};

// The linear ramp is capped at the buffer length; secs = 0 leaves the sound unchanged.
void fadeIn(Sound& s, double secs) {
  const auto n = std::min(s.frames, std::size_t(secs * s.rate));
  for (auto& c : s.ch)
    for (std::size_t i = 0; i < n; ++i) c[i] *= double(i) / n;
}

// A mirror of fadeIn from the end: the last frame gets gain 0.
void fadeOut(Sound& s, double secs) {
  const auto n = std::min(s.frames, std::size_t(secs * s.rate));
  for (auto& c : s.ch)
    for (std::size_t i = 0; i < n; ++i) c[s.frames - 1 - i] *= double(i) / n;
}

// One scale factor for all channels keeps their balance, so the loudest absolute sample becomes
// `peak`. m starts at a tiny positive value, so a silent buffer avoids division by zero.
void normalize(Sound& s, double peak) {
  double m = 1e-12;
  for (const auto& c : s.ch)
    for (double v : c) m = std::max(m, std::fabs(v));
  for (auto& c : s.ch)
    for (double& v : c) v *= peak / m;
}

// Writes little-endian, low byte first, as the WAV format requires.
void put16(std::FILE* f, std::uint16_t v) {
  const unsigned char b[2] = {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

void put32(std::FILE* f, std::uint32_t v) {
  put16(f, std::uint16_t(v & 0xFFFF));
  put16(f, std::uint16_t(v >> 16));
}

// Writes the 44-byte PCM header and then the interleaved frames. The RIFF size is 36 + dataBytes:
// the header bytes after that field plus the samples. 144000 stereo frames give 576000 data bytes.
bool writeWav(const Sound& s, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  const auto channels = std::uint16_t(s.ch.size());
  const std::uint32_t dataBytes = std::uint32_t(s.frames) * channels * 2;
  std::fwrite("RIFF", 1, 4, f);
  put32(f, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 1);
  put16(f, channels);
  put32(f, std::uint32_t(s.rate));
  put32(f, std::uint32_t(s.rate) * channels * 2);
  put16(f, std::uint16_t(channels * 2));
  put16(f, 16);
  std::fwrite("data", 1, 4, f);
  put32(f, dataBytes);
  for (std::size_t i = 0; i < s.frames; ++i) {
    for (const auto& c : s.ch) {
      // The clamp is symmetric, so -32768 is never produced.
      const long v = std::clamp(std::lround(c[i] * 32767.0), -32767L, 32767L);
      put16(f, std::uint16_t(std::int16_t(v)));
    }
  }
  // A failure to flush on close also counts as a failed write.
  return std::fclose(f) == 0;
}

// Returns white noise in [-1, 1).
double noise(SplitMix64& rng) { return rng.uniform() * 2.0 - 1.0; }

// Intro 1: rising watery whoosh that blooms into a chime arpeggio.
Sound makeIntroWhoosh() {
  // 144000 frames at 44100 Hz is about 3.27 s. The fixed seed makes every run identical, but
  // adding or reordering any rng call changes all later random values.
  Sound s(44100, 2, 144000);
  SplitMix64 rng(69);
  Biquad bl, br;
  for (std::size_t i = 0; i < s.frames; ++i) {
    const double t = double(i) / s.rate;
    // The filters are retuned every 32 samples, not every sample, to save cos/sin calls. The
    // center rises exponentially from 350 to 5200 Hz, and at t = 1.05 it is 350 * sqrt(14.86),
    // about 1349 Hz.
    if (i % 32 == 0) {
      const double fc = 350.0 * std::pow(5200.0 / 350.0, smoothstep(0.0, 2.1, t));
      bl.set(Biquad::BandPass, s.rate, fc, 1.6);
      // Tuning the right filter 7% higher decorrelates the channels.
      br.set(Biquad::BandPass, s.rate, fc * 1.07, 1.6);
    }
    const double env = smoothstep(0.0, 1.7, t) * (1.0 - smoothstep(1.7, 2.9, t));
    const double pan = 0.2 + 0.6 * smoothstep(0.0, 2.4, t);
    // The channels share 70% of one noise source and get the side noise with opposite signs, for
    // width without losing the center.
    const double common = noise(rng), side = noise(rng);
    s.ch[0][i] += 0.9 * env * bl.run(0.7 * common + 0.3 * side) * std::cos(pan * kPi / 2) * 1.4;
    s.ch[1][i] += 0.9 * env * br.run(0.7 * common - 0.3 * side) * std::sin(pan * kPi / 2) * 1.4;
  }
  for (int k = 0; k < 14; ++k) {
    const double at = 0.15 + 1.5 * k / 14.0 + rng.range(0.0, 0.08);
    // Each bubble's pitch grows with its start time, so later bubbles sound higher.
    bubble(s, at, rng.range(500.0, 1300.0) * (1.0 + at * 0.6), 0.10, rng.range(0.012, 0.03), rng.uniform());
  }
  const double notes[] = {76, 79, 83, 86, 88, 91};  // E5 G5 B5 D6 E6 G6
  for (int k = 0; k < 6; ++k)
    strike(s, 1.05 + 0.17 * k, midiHz(notes[k]), 0.22, k % 2 ? 0.7 : 0.3, kBell);
  strike(s, 2.1, midiHz(88), 0.12, 0.4, kBell);
  strike(s, 2.1, midiHz(95), 0.08, 0.6, kBell);
  normalize(s, 0.85);
  fadeOut(s, 0.4);
  return s;
}

// Intro 2: cheerful marimba arpeggio jingle with bubbles, ending on a chord.
Sound makeIntroJingle() {
  // 258048 frames is about 5.85 s.
  Sound s(44100, 2, 258048);
  SplitMix64 rng(72);
  // One eighth at 140 beats per minute is about 0.214 s.
  const double eighth = 60.0 / 140.0 / 2.0;
  const double melody[] = {67, 72, 76, 79, 81, 77, 81, 84, 79, 76, 72, 76, 74, 79, 83, 86};
  for (int k = 0; k < 16; ++k)
    strike(s, 0.05 + k * eighth, midiHz(melody[k]), 0.30, 0.42, kMarimba);
  const double bass[] = {48, 55, 53, 60, 48, 55, 43, 50};
  for (int k = 0; k < 8; ++k)
    strike(s, 0.05 + k * 2 * eighth, midiHz(bass[k]), 0.32, 0.5, kBass);
  // The 16 eighths end at about 3.48 s, where the chord lands.
  const double end = 0.05 + 16 * eighth;
  const double chord[] = {72, 76, 79, 84};
  const std::vector<Partial> ring = {{1.0, 1.0, 0.9}, {3.93, 0.2, 0.08}, {2.0, 0.15, 0.4}};
  for (int k = 0; k < 4; ++k)
    strike(s, end + 0.03 * k, midiHz(chord[k]), 0.22, 0.25 + 0.17 * k, ring);
  strike(s, end, midiHz(36), 0.35, 0.5, {{1.0, 1.0, 0.6}, {2.0, 0.3, 0.3}});
  // Bubbles on the off-beats, then a rising cascade with the final chord.
  for (int k = 0; k < 8; ++k)
    bubble(s, 0.05 + (2 * k + 1) * eighth + 0.5 * eighth, rng.range(900.0, 1600.0), 0.12,
           rng.range(0.012, 0.022), rng.range(0.15, 0.85));
  // Each cascade bubble starts 70 ms later and about 110 Hz higher than the one before.
  for (int k = 0; k < 10; ++k)
    bubble(s, end + 0.05 + 0.07 * k + rng.range(0.0, 0.03), 700.0 + 110.0 * k + rng.range(0.0, 80.0), 0.09,
           rng.range(0.012, 0.02), rng.range(0.1, 0.9));
  normalize(s, 0.85);
  fadeOut(s, 0.3);
  return s;
}

// One water drop: a click, then a fast upward pitch blip.
void plink(Sound& s, double at, double f0, double amp, double tau, double pan, SplitMix64& rng) {
  // The pitch rises toward 1.9 * f0 with an 18 ms time constant, and the sound lasts 10 decay
  // times. The high-passed noise click fades within a few milliseconds. The filter is local, so
  // each drop starts from zero state, while rng is shared with the caller.
  const auto start = std::size_t(at * s.rate);
  Biquad hp;
  hp.set(Biquad::HighPass, s.rate, 2500.0, 0.7);
  double phase = 0.0;
  const auto len = std::size_t(tau * 10.0 * s.rate);
  for (std::size_t k = 0; k < len; ++k) {
    const double t = double(k) / s.rate;
    const double f = f0 * (1.0 + 0.9 * (1.0 - std::exp(-t / 0.018)));
    phase += kTwoPi * f / s.rate;
    const double tone = std::min(1.0, t / 0.0015) * std::exp(-t / tau) * std::sin(phase);
    const double click = hp.run(noise(rng)) * std::exp(-t / 0.0015);
    addMono(s, start + k, amp * (tone + 0.25 * click), pan);
  }
}

// Water drop, early and short: only the first 0.73 s is ever played.
Sound makeDrop() {
  // 47232 frames is about 1.07 s.
  Sound s(44100, 2, 47232);
  SplitMix64 rng(94);
  plink(s, 0.02, 1150.0, 1.0, 0.055, 0.5, rng);
  plink(s, 0.15, 1700.0, 0.3, 0.035, 0.62, rng);
  // Guarantee silence well before the cut.
  const auto from = std::size_t(0.55 * s.rate), to = std::size_t(0.65 * s.rate);
  for (auto& c : s.ch)
    for (std::size_t i = from; i < s.frames; ++i) c[i] *= i >= to ? 0.0 : double(to - i) / (to - from);
  normalize(s, 0.8);
  return s;
}

// Level passed: water pouring under a small rising fanfare.
Sound makeLevelPassed() {
  // Mono at 11025 Hz with 51264 frames is about 4.65 s.
  Sound s(11025, 1, 51264);
  SplitMix64 rng(119);
  Biquad lp, bp;
  lp.set(Biquad::LowPass, s.rate, 1800.0, 0.7);
  for (std::size_t i = 0; i < s.frames; ++i) {
    const double t = double(i) / s.rate;
    // The band-pass center wobbles between 250 and 750 Hz at 1.3 Hz and is retuned every 16
    // samples. The same noise sample then feeds both filters.
    if (i % 16 == 0) bp.set(Biquad::BandPass, s.rate, 500.0 + 250.0 * std::sin(kTwoPi * 1.3 * t), 2.0);
    const double env = smoothstep(0.0, 0.25, t) * (1.0 - smoothstep(2.6, 3.9, t));
    const double n = noise(rng);
    s.ch[0][i] += env * (0.18 * lp.run(n) + 0.4 * bp.run(n));
  }
  for (int k = 0; k < 90; ++k) {
    const double at = rng.range(0.05, 3.6);
    // At this rate, bubble caps the pitch at about 4961 Hz.
    bubble(s, at, rng.range(300.0, 1100.0), 0.07, rng.range(0.01, 0.025), 0.5);
  }
  // Brass-like tone: harmonics with a brightness swell and slight vibrato.
  auto horn = [&](double at, double note, double dur, double amp) {
    // Vibrato of ±0.4% at 5.5 Hz fades in between 0.1 and 0.3 s. The level sags to 0.75 over dur
    // and then releases with a 70 ms decay, so the buffer covers dur + 0.3 s. Harmonic h has
    // weight bright^(h-1)/h.
    const double f = midiHz(note);
    const auto start = std::size_t(at * s.rate);
    const auto len = std::size_t((dur + 0.3) * s.rate);
    double phase = 0.0;
    for (std::size_t k = 0; k < len; ++k) {
      const double t = double(k) / s.rate;
      phase += kTwoPi * f * (1.0 + 0.004 * std::sin(kTwoPi * 5.5 * t) * smoothstep(0.1, 0.3, t)) / s.rate;
      const double env = smoothstep(0.0, 0.03, t) * (t < dur ? 1.0 - 0.25 * smoothstep(0.0, dur, t)
                                                             : 0.75 * std::exp(-(t - dur) / 0.07));
      const double bright = 0.35 + 0.65 * smoothstep(0.0, 0.06, t);
      double v = 0.0;
      for (int h = 1; h <= 10; ++h) {
        // The 4800 Hz limit stays under Nyquist at this rate. Note 84 (about 1046 Hz) keeps 4
        // harmonics, because the 5th, at about 5232 Hz, breaks the loop.
        if (f * h > 4800.0) break;
        v += std::pow(bright, h - 1) * std::sin(h * phase) / h;
      }
      // This writes directly rather than through addMono, so it checks bounds itself.
      if (start + k < s.frames) s.ch[0][start + k] += amp * env * v;
    }
  };
  const double run[] = {67, 72, 76, 79};
  for (int k = 0; k < 4; ++k) horn(0.7 + 0.16 * k, run[k], 0.13, 0.22);
  horn(1.4, 84, 1.3, 0.24);
  horn(1.4, 76, 1.3, 0.13);
  horn(1.4, 79, 1.3, 0.13);
  horn(1.4, 60, 1.3, 0.12);
  normalize(s, 0.85);
  fadeOut(s, 0.2);
  return s;
}

// Water splash into a rushing stream.
Sound makeSplash() {
  // 204020 frames is about 4.63 s.
  Sound s(44100, 1, 204020);
  SplitMix64 rng(29);
  Biquad hp, lp, bp1, bp2;
  hp.set(Biquad::HighPass, s.rate, 900.0, 0.7);
  lp.set(Biquad::LowPass, s.rate, 1400.0, 0.7);
  double drift = 0.0;
  for (std::size_t i = 0; i < s.frames; ++i) {
    const double t = double(i) / s.rate;
    if (i % 64 == 0) {
      // A slow random walk: a one-pole smoothing of noise that is updated every 64 samples and
      // moves bp1's center.
      drift = 0.98 * drift + 0.02 * noise(rng);
      bp1.set(Biquad::BandPass, s.rate, 650.0 * (1.0 + 0.3 * std::sin(kTwoPi * 0.31 * t) + 0.8 * drift), 1.8);
      bp2.set(Biquad::BandPass, s.rate, 2300.0 * (1.0 + 0.2 * std::sin(kTwoPi * 0.53 * t + 1.0)), 2.5);
    }
    const double n = noise(rng);
    const double splashEnv = std::min(1.0, t / 0.004) * std::exp(-t / 0.16);
    const double thump = std::exp(-t / 0.07) * std::sin(kTwoPi * 75.0 * t) * std::min(1.0, t / 0.003);
    const double rushEnv = smoothstep(0.05, 0.6, t) * (0.75 + 0.15 * std::sin(kTwoPi * 0.7 * t));
    // The layers are a short bright splash, a 75 Hz thump and a rushing bed that fades in from
    // 0.05 to 0.6 s. All filters filter the same noise sample n.
    s.ch[0][i] += 0.9 * splashEnv * hp.run(n) + 0.5 * thump +
                  rushEnv * (0.35 * lp.run(n) + 0.9 * bp1.run(n) + 0.35 * bp2.run(n));
  }
  for (int k = 0; k < 40; ++k) {
    // Raising the random value to the power 1.8 packs the bubbles toward the start. The start time
    // stays at most 1.33 s, so the amplitude stays positive: 0.12 * (1 - 1.33/1.5), about 0.014.
    const double at = 0.03 + 1.3 * std::pow(rng.uniform(), 1.8);
    bubble(s, at, rng.range(700.0, 2200.0), 0.12 * (1.0 - at / 1.5), rng.range(0.008, 0.02), 0.5);
  }
  for (int k = 0; k < 70; ++k)
    bubble(s, rng.range(0.5, 4.3), rng.range(250.0, 800.0), 0.05, rng.range(0.01, 0.03), 0.5);
  normalize(s, 0.8);
  // This runs after normalize, so the 1 ms (44-frame) ramp removes any click at the first sample.
  fadeIn(s, 0.001);
  fadeOut(s, 0.3);
  return s;
}

}  // namespace

// Every file is attempted even after a failure, because writeWav comes before `&& ok`. Wrong usage
// exits with 2 and any failed write with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = writeWav(makeIntroWhoosh(), dir + "/s69.wav");
  ok = writeWav(makeIntroJingle(), dir + "/s72.wav") && ok;
  ok = writeWav(makeDrop(), dir + "/s94.wav") && ok;
  ok = writeWav(makeLevelPassed(), dir + "/s119.wav") && ok;
  ok = writeWav(makeSplash(), dir + "/s29.wav") && ok;
  return ok ? 0 : 1;
}
