#pragma once
// The mixer: event sounds started by frames, rendered at 44,100 Hz stereo.
// The player thread starts and stops sounds; the audio device pulls samples
// from another thread, so every call takes the mixer's lock.

#include <cstdint>
#include <mutex>
#include <vector>

#include "player/movie.h"

namespace player {

class SoundMixer {
 public:
  static constexpr int kRate = 44100;
  static constexpr size_t kMaxVoices = 32;  // oldest voice gives way

  struct Playing {
    int sound;
    double ms;  // played so far
  };

  void start(const SoundDef& sound, const SoundStart& how);
  void stopAll();
  // Interleaved stereo, `frames` sample pairs; silence where nothing plays.
  void mix(int16_t* out, size_t frames);
  // Moves time on without producing samples (no audio device).
  void skip(size_t frames);
  std::vector<Playing> playing() const;
  size_t voiceCount() const;

 private:
  struct Voice {
    const SoundDef* sound;
    uint32_t end;         // exclusive, in the sound's own frames
    double step;          // source frames per output frame
    double pos = 0;       // in source frames
    uint64_t played = 0;  // output frames so far
    Envelope envelope;
    size_t segment = 0;  // envelope point at or before `played`: it only moves on
  };
  static void envelopeAt(Voice& v, double& l, double& r);
  void advance(size_t frames, int16_t* out);
  void dropEnded();

  mutable std::mutex mu_;
  std::vector<Voice> voices_;
};

}  // namespace player
