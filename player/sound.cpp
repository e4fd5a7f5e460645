/*
 * Mixes event sounds into interleaved 16-bit stereo at kRate. start turns a sound and its start
 * options into a Voice with a resampling step and an end frame, and appends it under the lock. mix
 * and skip both move every voice on under the lock: mix sums the samples, scaled by each voice's
 * envelope, while skip only moves positions. Both then drop the voices that have passed their end.
 * envelopeAt is called once per output frame and keeps its place in the voice.
 */
#include "player/sound.h"

#include <algorithm>
#include <cmath>

namespace player {

void SoundMixer::start(const SoundDef& sound, const SoundStart& how) {
  if (sound.pcm.empty()) return;  // not loaded: nothing to play
  Voice v;
  v.sound = &sound;
  v.end = sound.frames();
  // An out point can only shorten the sound, never reach past its last frame.
  if (how.outPoint) v.end = std::min(v.end, *how.outPoint);
  // For example, a 22,050 Hz sound gets a step of 0.5, so each source frame is read for two output
  // frames.
  v.step = double(sound.rate) / kRate;
  v.envelope = how.envelope;
  std::lock_guard<std::mutex> lock(mu_);
  // With kMaxVoices voices, the first one in the vector, which is the oldest started, is removed
  // to make room.
  if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
  voices_.push_back(std::move(v));
}

void SoundMixer::stopAll() {
  std::lock_guard<std::mutex> lock(mu_);
  voices_.clear();
}

size_t SoundMixer::voiceCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return voices_.size();
}

std::vector<SoundMixer::Playing> SoundMixer::playing() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<Playing> out;
  // Output frames become milliseconds at kRate: 44,100 played frames give 1000 ms.
  for (auto& v : voices_) out.push_back({v.sound->id, v.played * 1000.0 / kRate});
  return out;
}

void SoundMixer::envelopeAt(Voice& v, double& l, double& r) {
  l = r = 1;
  if (!v.envelope || v.envelope->empty()) return;
  const auto& e = *v.envelope;
  double pos = double(v.played);
  // A level of 32768 is 1.0, so larger values amplify.
  auto level = [](uint16_t x) { return x / 32768.0; };
  if (pos <= e.front().position) {
    l = level(e.front().left);
    r = level(e.front().right);
    return;
  }
  // Played time only grows, so the point before it is found by moving on
  // from where the last sample found it.
  size_t& i = v.segment;
  while (i + 1 < e.size() && pos >= e[i + 1].position) ++i;
  // Past the last point, the last point's levels hold.
  if (i + 1 == e.size()) {
    l = level(e.back().left);
    r = level(e.back().right);
    return;
  }
  const auto &a = e[i], &b = e[i + 1];
  // For example, with points at 0 and 1000 and 250 frames played, t is 0.25 and the level moves a
  // quarter of the way from a to b.
  double t = (pos - a.position) / double(b.position - a.position);
  l = level(a.left) + (level(b.left) - level(a.left)) * t;
  r = level(a.right) + (level(b.right) - level(a.right)) * t;
}

void SoundMixer::advance(size_t frames, int16_t* out) {
  std::vector<float> acc;
  // With no output buffer, positions still move, but no samples are read.
  if (out) acc.assign(frames * 2, 0.f);
  for (auto& v : voices_) {
    const SoundDef& s = *v.sound;
    for (size_t i = 0; i < frames; ++i) {
      auto idx = static_cast<uint32_t>(v.pos);
      // A voice that ends mid-block adds nothing to the rest of the block.
      if (idx >= v.end) break;
      if (out) {
        float a, b;
        if (s.channels == 2) {
          a = s.pcm[2 * idx];
          b = s.pcm[2 * idx + 1];
        } else {
          // A mono sample feeds both channels.
          a = b = s.pcm[idx];
        }
        double l, r;
        envelopeAt(v, l, r);
        // Voices are summed in float and clamped only at the end, so loud overlaps clip instead of
        // wrapping around.
        acc[2 * i] += float(a * l);
        acc[2 * i + 1] += float(b * r);
      }
      v.pos += v.step;
      ++v.played;
    }
  }
  dropEnded();
  if (out)
    for (size_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(std::clamp(acc[i], -32768.f, 32767.f));
}

void SoundMixer::dropEnded() {
  voices_.erase(std::remove_if(voices_.begin(), voices_.end(),
                               [](const Voice& v) { return static_cast<uint32_t>(v.pos) >= v.end; }),
                voices_.end());
}

void SoundMixer::mix(int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> lock(mu_);
  advance(frames, out);
}

void SoundMixer::skip(size_t frames) {
  std::lock_guard<std::mutex> lock(mu_);
  // No samples are made: positions move in one step.
  for (auto& v : voices_) {
    // These are the output frames left before the end. For example, end 100, pos 90 and step 0.5
    // give 20. Rounding up with ceil lets pos reach the end, so dropEnded removes the voice.
    double left = (v.end - v.pos) / v.step;
    size_t n = left <= 0 ? 0 : std::min<size_t>(frames, static_cast<size_t>(std::ceil(left)));
    v.pos += v.step * double(n);
    v.played += n;
  }
  dropEnded();
}

}  // namespace player
