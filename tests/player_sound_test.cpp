// The mixer (end points, envelopes, resampling, stopAll, the voice cap) and
// loading (progress, the hold seam, damaged files).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "player/player.h"
#include "tests/player_test_util.h"
#include "tests/scratch.h"

using namespace player;
namespace fs = std::filesystem;

namespace {

// Only the id is set here; ptest::fillSound supplies the rate, channel count, frame count and one
// constant sample value. With every sample equal, any output sample can be checked against that
// value directly.
SoundDef constantSound(int id, int rate, int channels, size_t frames, int16_t value) {
  SoundDef s;
  s.id = id;
  ptest::fillSound(s, rate, channels, frames, value);
  return s;
}

TEST(Mixer, VoiceStopsAtItsEndPoint) {
  struct Case {
    int rate;
    size_t frames;
    // An empty end point means the voice plays to the end of its samples.
    std::optional<uint32_t> out;
    size_t outputFrames;  // at 44,100 Hz until the voice ends
  } cases[] = {
      {44100, 1000, std::nullopt, 1000},
      {44100, 1000, 441, 441},
      {44100, 1000, 5000, 1000},  // an end point past the end
      {11025, 1000, 100, 400},
      {22050, 1000, std::nullopt, 2000},
  };
  // The expected lengths treat the end point as a count of source frames. For example, at 11025 Hz
  // each source frame lasts four output frames, so an end point of 100 gives 100 × 4 = 400 output
  // frames. An end point of 5000 lies past 1000 frames, so the sound's own end wins.
  for (auto& c : cases) {
    SoundDef s = constantSound(7, c.rate, 1, c.frames, 100);
    SoundMixer m;
    SoundStart how;
    how.sound = 7;
    how.outPoint = c.out;
    m.start(s, how);
    // Stopping one output frame short of the end must leave the voice alive, so its position can
    // still be read.
    m.skip(c.outputFrames - 1);
    ASSERT_EQ(m.voiceCount(), 1u) << c.rate << " " << c.frames;
    // The position is counted in output time at 44,100 Hz, whatever the source rate. In the 22050
    // Hz case, 1999 output frames read as 1999 × 1000 / 44100 ≈ 45.33 ms.
    EXPECT_DOUBLE_EQ(m.playing()[0].ms, (c.outputFrames - 1) * 1000.0 / 44100);
    // The very last output frame is the one that must retire the voice.
    m.skip(1);
    EXPECT_EQ(m.voiceCount(), 0u) << c.rate << " " << c.frames;
    EXPECT_TRUE(m.playing().empty());
  }
}

// The buffer starts at -1, so the asserts also show that mix writes silence over every sample
// after the voice ends. Samples are stereo and interleaved: index 2k is frame k's left channel and
// 2k+1 its right.
TEST(Mixer, MixStopsAtTheEndPointToo) {
  SoundDef s = constantSound(7, 44100, 1, 1000, 100);
  SoundMixer m;
  SoundStart how;
  how.outPoint = 300;
  m.start(s, how);
  std::vector<int16_t> out(2 * 400, -1);
  m.mix(out.data(), 400);
  // Frame 299 is the last one before the end point of 300.
  EXPECT_EQ(out[2 * 299], 100);
  EXPECT_EQ(out[2 * 300], 0);
  // This is the right channel of the final frame asked for.
  EXPECT_EQ(out[2 * 399 + 1], 0);
  EXPECT_EQ(m.voiceCount(), 0u);
}

// A rate of 11025 Hz stretches each source frame over four output frames.
TEST(Mixer, PlayedTimeFollowsTheSamples) {
  SoundDef s = constantSound(9, 11025, 1, 11025, 100);  // one second
  SoundMixer m;
  m.start(s, {});
  // Skipping and mixing both advance the voice: 4410 + 4410 = 8820 output frames, which is 8820 ×
  // 1000 / 44100 = 200 ms.
  m.skip(4410);
  std::vector<int16_t> out(2 * 4410);
  m.mix(out.data(), 4410);
  auto p = m.playing();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].sound, 9);
  EXPECT_DOUBLE_EQ(p[0].ms, 200);
  // A further second of output runs far past the 1000 ms sound, so the voice is gone.
  m.skip(44100);
  EXPECT_TRUE(m.playing().empty());
}

// Each source frame is held unchanged for 44100 / rate output frames, with no blending between
// neighbours. Mono goes to both channels, and stereo keeps its two channels apart.
TEST(Mixer, ResamplesAnyRateAndChannelCountTo44100Stereo) {
  struct Case {
    int rate, channels;
    int repeat;  // output frames per source frame
  } cases[] = {{11025, 1, 4}, {22050, 2, 2}, {44100, 1, 1}, {44100, 2, 1}};
  for (auto& c : cases) {
    SoundDef s;
    s.rate = c.rate;
    s.channels = c.channels;
    // Every frame and channel gets its own value (frame i, channel ch is 100(i+1)+ch), so any
    // frame or channel landing in the wrong place would show.
    for (int i = 0; i < 8; ++i)
      for (int ch = 0; ch < c.channels; ++ch) s.pcm.push_back(static_cast<int16_t>(100 * (i + 1) + ch));
    SoundMixer m;
    m.start(s, {});
    size_t frames = static_cast<size_t>(8 * c.repeat);
    std::vector<int16_t> out(2 * frames);
    m.mix(out.data(), frames);
    for (size_t k = 0; k < frames; ++k) {
      // This is the source frame that output frame k should repeat; with repeat 4, output frames
      // 0..3 come from source frame 0.
      int src = static_cast<int>(k) / c.repeat;
      int left = 100 * (src + 1), right = left + (c.channels == 2 ? 1 : 0);
      ASSERT_EQ(out[2 * k], left) << c.rate << "/" << c.channels << " frame " << k;
      ASSERT_EQ(out[2 * k + 1], right) << c.rate << "/" << c.channels << " frame " << k;
    }
    // Mixing exactly the source's length in output frames must retire the voice within that same
    // call.
    EXPECT_EQ(m.voiceCount(), 0u);
  }
}

// Each envelope point holds a position in output frames and left and right volumes, where 32768 is
// full volume. The right channel stays at full volume throughout, so it must equal v everywhere.
// The left channel ramps from 0 up to 248 at frame 5200 and back to 0 at frame 7400. It then steps
// to 32272 at frame 22000, because two points share that position.
TEST(Mixer, VolumeEnvelopeIsLinearBetweenPoints) {
  const int16_t v = 10000;
  SoundDef s = constantSound(94, 44100, 1, 30000, v);
  SoundStart how;
  how.envelope = std::make_shared<const std::vector<EnvelopePoint>>(std::vector<EnvelopePoint>{
      {0, 0, 32768}, {5200, 248, 32768}, {7400, 0, 32768}, {22000, 0, 32768}, {22000, 32272, 32768}});
  SoundMixer m;
  m.start(s, how);
  std::vector<int16_t> out;
  // In uneven pieces, as an audio device asks for them.
  for (size_t done = 0; done < 30000;) {
    // Piece sizes grow unevenly (1, 2, 4, 8, …), wrap every 997 and are capped by what remains.
    // The envelope position must therefore carry over correctly from one mix call to the next.
    size_t n = std::min<size_t>(30000 - done, 1 + done % 997);
    std::vector<int16_t> chunk(2 * n);
    m.mix(chunk.data(), n);
    out.insert(out.end(), chunk.begin(), chunk.end());
    done += n;
  }
  auto left = [&](size_t i) { return out[2 * i]; };
  auto right = [&](size_t i) { return out[2 * i + 1]; };
  struct Point {
    size_t at;
    double left;
  } points[] = {
      {0, 0},
      {1, v * 248.0 / 32768 / 5200},
      {2600, v * 124.0 / 32768},
      {5200, v * 248.0 / 32768},
      {6300, v * 124.0 / 32768},
      {7400, 0},
      {15000, 0},
      {21999, 0},
      {22000, v * 32272.0 / 32768},
      {29999, v * 32272.0 / 32768},
  };
  for (auto& p : points) {
    EXPECT_NEAR(left(p.at), p.left, 1.0) << "sample " << p.at;
    EXPECT_EQ(right(p.at), v) << "sample " << p.at;
  }
  // Past the last point the last level holds: 32272 / 32768 ≈ 0.985.
  EXPECT_NEAR(left(25000) / double(v), 0.985, 0.001);
}

// The volume at each played sample, found afresh: what the mixer's moving
// point must agree with.
double levelAt(const std::vector<EnvelopePoint>& e, double pos) {
  // An envelope volume of 32768 maps to 1.0, i.e. full level.
  auto level = [](uint16_t x) { return x / 32768.0; };
  // At or before the first point, the first point's level holds.
  if (pos <= e.front().position) return level(e.front().left);
  // Each segment is [e[i], e[i+1]). When two points share a position, that segment can never
  // match, so there is no division by zero and the later point's level takes over at once, giving
  // a step.
  for (size_t i = 0; i + 1 < e.size(); ++i)
    if (pos >= e[i].position && pos < e[i + 1].position)
      return level(e[i].left) +
             (level(e[i + 1].left) - level(e[i].left)) * (pos - e[i].position) / (e[i + 1].position - e[i].position);
  // At or past the last point, the last level holds. Only the left volume is read.
  return level(e.back().left);
}

// Voices of one start share its envelope, each at its own place in it, past
// skips (no audio device) and across uneven pieces.
TEST(Mixer, EnvelopeSharedByItsVoicesEachAtItsOwnPlace) {
  // The points are spaced 37 frames apart, starting at 100 − 37 = 63. Every fifth point (k = 5,
  // 10, …) is pulled back onto its predecessor's position, making a step. Levels (k·7919) mod
  // 32769 scatter over 0..32768.
  std::vector<EnvelopePoint> points;
  for (uint32_t k = 0; k < 400; ++k)
    points.push_back({100 + 37 * k - (k % 5 == 0 ? 37 : 0), static_cast<uint16_t>((k * 7919) % 32769), 32768});
  auto envelope = std::make_shared<const std::vector<EnvelopePoint>>(points);
  const int16_t v = 16000;
  SoundDef s = constantSound(3, 44100, 1, 20000, v);
  SoundStart how;
  how.envelope = envelope;
  SoundMixer m;
  m.start(s, how);
  // The second voice starts 3000 output frames after the first. At output frame i, the first voice
  // is therefore at 3000+i and the second at i. 3000 + 16999 still lies inside the 20000-frame
  // sound.
  m.skip(3000);
  m.start(s, how);
  EXPECT_EQ(envelope.use_count(), 4);  // the start, the test and two voices
  std::vector<int16_t> out;
  for (size_t done = 0; done < 17000;) {
    size_t n = 1 + (done * 7) % 613;
    // Pieces that begin on a multiple of 5 are skipped rather than mixed. Their frames are marked
    // INT16_MIN and left unchecked below.
    if (done % 5 == 0) {
      m.skip(n);  // both voices move on unheard
      out.insert(out.end(), 2 * n, INT16_MIN);
    } else {
      std::vector<int16_t> chunk(2 * n);
      m.mix(chunk.data(), n);
      out.insert(out.end(), chunk.begin(), chunk.end());
    }
    done += n;
  }
  for (size_t i = 0; i < 17000; ++i) {
    if (out[2 * i] == INT16_MIN) continue;
    // The expected value is the sum of both voices, each scaled by the envelope at its own
    // position.
    double want = v * (levelAt(points, 3000.0 + i) + levelAt(points, double(i)));
    // Two voices can exceed the 16-bit range, so the expected value is clipped the same way as the
    // output.
    ASSERT_NEAR(out[2 * i], std::clamp(want, -32768.0, 32767.0), 1.0) << "sample " << i;
    // The right channel is at full volume for both voices: 2 × 16000 = 32000, which fits in 16
    // bits.
    ASSERT_EQ(out[2 * i + 1], std::min(2 * v, 32767)) << "sample " << i;
  }
  m.stopAll();
  // Once the voices are stopped, only the test's pointer and the one in how.envelope still hold
  // the envelope.
  EXPECT_EQ(envelope.use_count(), 2);
}

// Forty sounds are started, more than the voice cap allows, and each is given its own id so the
// survivors can be named.
TEST(Mixer, StopAllAndTheVoiceCap) {
  std::vector<SoundDef> sounds;
  for (int i = 0; i < 40; ++i) sounds.push_back(constantSound(i, 44100, 1, 1000, 10));
  SoundMixer m;
  for (auto& s : sounds) m.start(s, {});
  EXPECT_EQ(m.voiceCount(), SoundMixer::kMaxVoices);
  // playing() lists voices from oldest to newest. The excess starts pushed out the earliest ones,
  // so the oldest survivor is sound 40 − kMaxVoices.
  EXPECT_EQ(m.playing().front().sound, 40 - static_cast<int>(SoundMixer::kMaxVoices));  // oldest gave way
  EXPECT_EQ(m.playing().back().sound, 39);
  m.stopAll();
  EXPECT_EQ(m.voiceCount(), 0u);
  // The buffer is prefilled with 7, so the check shows that mixing with no voices writes 100
  // stereo frames of zeros rather than leaving the buffer untouched.
  std::vector<int16_t> out(200, 7);
  m.mix(out.data(), 100);
  EXPECT_EQ(out, std::vector<int16_t>(200, 0));
}

TEST(Mixer, VoicesAddUpAndClip) {
  SoundDef a = constantSound(1, 44100, 1, 10, 20000), b = constantSound(2, 44100, 1, 10, -30000);
  SoundMixer m;
  m.start(a, {});
  // Two voices sum to 20000 + 20000 = 40000, which is clipped to 32767.
  m.start(a, {});  // a second copy over the first
  std::vector<int16_t> out(2);
  m.mix(out.data(), 1);
  EXPECT_EQ(out[0], 32767);
  m.stopAll();
  m.start(b, {});
  m.start(b, {});
  // Two voices sum to -30000 × 2 = -60000, clipped to -32768. The right channel, out[1], is
  // checked here.
  m.mix(out.data(), 1);
  EXPECT_EQ(out[1], -32768);
}

TEST(Mixer, StopAllOfTheRunningPlayer) {
  auto movie = ptest::movieFrom(R"({"sounds":[{"id":4,"file":"s.wav"}],"characters":[
    {"id":0,"type":"clip","frames":1,"sounds":[{"frame":1,"sound":4},{"frame":1,"sound":4}]}]})");
  // The samples are put straight into the definition, so start has nothing to read from s.wav.
  ptest::fillSound(movie->sounds[4], 44100, 1, 44100, 5);
  Player p(movie, {});
  p.start();
  // Frame 1 lists sound 4 twice, and each listing starts its own voice.
  EXPECT_EQ(p.mixer().voiceCount(), 2u);
  // Reaching the mixer through the root clip's player must stop the same voices that p.mixer()
  // reports.
  p.root()->player().mixer().stopAll();  // as a script of the main timeline stops them
  EXPECT_EQ(p.mixer().voiceCount(), 0u);
}

// ---- files ----------------------------------------------------------------------------

// A preloader: stands on frame 1 until everything is loaded, then plays.
class Preloader : public MovieClip {
 public:
  static constexpr const char* kClassName = "test.Preloader";
  std::vector<std::pair<uint64_t, uint64_t>> seen;
  // Index 0 is frame 1, so the clip stops there as soon as it is shown.
  Preloader() { addFrameScript(0, &Preloader::frame1); }
  void frame1() {
    stop();
    addEventListener(Event::ENTER_FRAME, this, &Preloader::loading);
  }
  // This runs on each ENTER_FRAME and records the loader's counts each time. Once all bytes are
  // in, it stops listening and plays on, so the timeline can leave frame 1.
  void loading(Event&) {
    LoaderInfo li = player().loaderInfo();
    seen.push_back({li.bytesLoaded, li.bytesTotal});
    if (li.bytesLoaded >= li.bytesTotal) {
      removeEventListener(Event::ENTER_FRAME, this, &Preloader::loading);
      play();
    }
  }
};

TEST(Loading, BytesLoadedGrowAsFilesLoadAndHoldKeepsThemBack) {
  scratch::Dir d;
  std::string a = ptest::wavBytes(11025, 1, std::vector<int16_t>(500, 3));
  std::string b = ptest::wavBytes(44100, 2, std::vector<int16_t>(800, -3));
  std::string json = R"({"sounds":[{"id":1,"file":"a.wav"},{"id":2,"file":"b.wav"}],
    "bindings":[{"frame":1,"char":0,"class":"test.Preloader"}],
    "characters":[{"id":0,"type":"clip","frames":3}]})";
  d.write("movie/main.json", json);
  d.write("a.wav", a);
  d.write("b.wav", b);

  // Reading the definitions counts only main.json as loaded. The total already includes the sizes
  // of both sound files.
  auto movie = loadMovieDefinitions(d.str());
  EXPECT_EQ(movie->bytesLoaded, json.size());
  EXPECT_EQ(movie->bytesTotal, json.size() + a.size() + b.size());

  ClassRegistry reg;
  reg.define<Preloader>();
  PlayerOptions opts;
  // loadUpFront is off, so files load while the movie plays. The hold that follows keeps any of
  // them from loading.
  opts.loadUpFront = false;
  Player p(movie, std::move(reg), opts);
  ptest::holdLoading(p, true);
  p.start();
  auto root = std::dynamic_pointer_cast<Preloader>(p.root());
  ASSERT_TRUE(root);
  // All ten ticks reach the preloader (ten entries in seen), but the held load stays at
  // main.json's size.
  for (int i = 0; i < 10; ++i) p.frameTick();
  EXPECT_EQ(p.loaderInfo().bytesLoaded, json.size());
  EXPECT_EQ(p.loaderInfo().bytesTotal, movie->bytesTotal);
  // Under the hold, even an unlimited budget loads nothing, and loadSome reports that files
  // remain.
  EXPECT_FALSE(p.loadSome(1e9));
  EXPECT_EQ(root->currentFrame(), 1);
  EXPECT_EQ(root->seen.size(), 10u);
  EXPECT_TRUE(movie->sounds[1].pcm.empty());

  ptest::holdLoading(p, false);
  // A zero budget still loads one file, a.wav. loadSome returns false because b.wav is still
  // waiting.
  EXPECT_FALSE(p.loadSome(0));  // one file per step at the least
  EXPECT_EQ(p.loaderInfo().bytesLoaded, json.size() + a.size());
  EXPECT_EQ(movie->sounds[1].rate, 11025);
  EXPECT_EQ(movie->sounds[1].pcm.size(), 500u);
  EXPECT_EQ(root->currentFrame(), 1);
  p.frameTick();  // the tick loads the rest; the preloader sees it on that tick
  EXPECT_EQ(p.loaderInfo().bytesLoaded, p.loaderInfo().bytesTotal);
  EXPECT_EQ(movie->sounds[2].channels, 2);
  // b.wav holds 800 samples in two channels, which makes 400 frames.
  EXPECT_EQ(movie->sounds[2].frames(), 400u);
  // The preloader called play on the previous tick, so this tick moves the timeline to frame 2.
  // Its listener is already gone.
  p.frameTick();
  EXPECT_EQ(root->currentFrame(), 2);
  EXPECT_FALSE(root->hasEventListener(Event::ENTER_FRAME));
  // With nothing left to load, loadSome returns true.
  EXPECT_TRUE(p.loadSome(0));
}

TEST(Loading, WhatFrameOneShowsLoadsFirst) {
  // Sound 1 starts on frame 2; sound 2 on frame 1; sound 3 inside a clip that
  // frame 1 places and whose own frame 2 starts it.
  scratch::Dir d;
  std::string a = ptest::wavBytes(44100, 1, std::vector<int16_t>(300, 1));
  std::string b = ptest::wavBytes(44100, 1, std::vector<int16_t>(200, 2));
  std::string c = ptest::wavBytes(44100, 1, std::vector<int16_t>(100, 3));
  std::string json = R"({"sounds":[{"id":1,"file":"a.wav"},{"id":2,"file":"b.wav"},{"id":3,"file":"c.wav"}],
    "bindings":[{"frame":1,"char":0,"class":"test.Preloader"}],
    "characters":[{"id":5,"type":"clip","frames":2,"sounds":[{"frame":2,"sound":3}]},
                  {"id":0,"type":"clip","frames":3,"sounds":[{"frame":1,"sound":2},{"frame":2,"sound":1}],
                   "lives":[{"depth":1,"char":5,"from":1,"to":1}]}]})";
  d.write("movie/main.json", json);
  d.write("a.wav", a);
  d.write("b.wav", b);
  d.write("c.wav", c);

  ClassRegistry reg;
  reg.define<Preloader>();
  PlayerOptions opts;
  opts.loadUpFront = false;
  Player p(loadMovieDefinitions(d.str()), std::move(reg), opts);
  // Frame 1 needs sound 2, which it starts itself, and sound 3, because frame 1 places clip 5,
  // which starts sound 3 on its own frame 2. Sound 1 is first used on frame 2 and stays unloaded.
  p.start();  // frame 1's files, and no more
  ptest::holdLoading(p, true);
  EXPECT_EQ(p.loaderInfo().bytesLoaded, json.size() + b.size() + c.size());
  EXPECT_TRUE(p.movie().sounds[1].pcm.empty());
  EXPECT_EQ(p.movie().sounds[2].pcm.size(), 200u);
  EXPECT_EQ(p.movie().sounds[3].pcm.size(), 100u);
  for (int i = 0; i < 5; ++i) p.frameTick();
  EXPECT_EQ(p.root()->currentFrame(), 1);  // the preloader still waits for the rest

  ptest::holdLoading(p, false);
  // Only a.wav remains, so one step finishes the load and loadSome returns true.
  EXPECT_TRUE(p.loadSome(0));
  EXPECT_EQ(p.movie().sounds[1].pcm.size(), 300u);
  EXPECT_EQ(p.loaderInfo().bytesLoaded, p.loaderInfo().bytesTotal);
  // After these two ticks the preloader has seen the full count, played, and the timeline stands
  // on frame 2.
  p.frameTick();
  p.frameTick();
  EXPECT_EQ(p.root()->currentFrame(), 2);
}

TEST(Loading, UpFrontLoadsEverythingBeforeFrameOne) {
  scratch::Dir d;
  d.write("movie/main.json", R"({"sounds":[{"id":1,"file":"a.wav"}],"characters":[{"id":0,"type":"clip"}]})");
  d.write("a.wav", ptest::wavBytes(44100, 1, {1, 2, 3}));
  // With default options, start leaves nothing unloaded before frame 1 is shown.
  Player p(loadMovieDefinitions(d.str()), {});
  p.start();
  EXPECT_EQ(p.loaderInfo().bytesLoaded, p.loaderInfo().bytesTotal);
  EXPECT_EQ(p.movie().sounds[1].pcm, (std::vector<int16_t>{1, 2, 3}));
}

// Every malformed movie description is refused in one line naming the file
// and, where there is one, the key or value at fault.
TEST(Loading, MalformedMovieJsonIsRefusedNamingTheFile) {
  struct Case {
    const char* text;
    const char* key = nullptr;  // an unknown key the message must name
  };
  const Case cases[] = {
      {""},
      {"{"},
      {"[1,2]"},
      {R"({"characters":[{"id":1,"type":"blob"}]})"},
      {R"({"characters":[{"id":1}]})"},
      {R"({"characters":[{"id":1,"type":"rect","fill":"red"}]})"},
      {R"({"characters":[{"id":1,"type":"rect","bounds":[0,0,1]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","frames":2,"lives":[{"depth":1,"char":1,"from":1,"to":3}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":0,"char":1}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":1,"char":1,"alpha":300}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":"one","char":1}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip"},{"id":1,"type":"clip"}]})"},
      {R"({"characters":[{"id":1,"type":"button","records":[{"char":2,"states":["pressed"]}]}]})"},
      {R"({"stage":{"fps":0}})"},
      {R"({"sounds":[{"id":1}]})"},
      // Numbers that do not fit their field; the first is the fuzzer's, a
      // float too large for an unsigned count.
      {R"({"characters":[{"id":1,"type":"clip","sounds":[{"frame":1,"sound":1,"out":7.77778e+64}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","sounds":[{"frame":1,"sound":1,"out":-1}]}]})"},
      {R"({"sounds":[{"id":1e300,"file":"a.wav"}]})"},
      {R"({"stage":{"width":1e10}})"},
      {R"({"pictures":[{"id":2.5,"file":"p.png"}]})"},
      {R"({"characters":[{"id":1,"type":"clip","frames":-1e20}]})"},
      {R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":1,"char":1,"alpha":1e40}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":1,"char":1,"keys":[{"f":9e18}]}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","sounds":[{"frame":1,"sound":1,"out":-3.0}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","sounds":[{"frame":1,"sound":1,"envelope":[[0,70000,0]]}]}]})"},
      {R"({"characters":[{"id":1,"type":"clip","labels":{"a":"uno"}}]})"},
      // Keys the loader does not read: misspelt, they would silently leave
      // their field at the default.
      {R"({"stagee":{}})", "stagee"},
      {R"({"stage":{"fps":24,"colour":"#fff"}})", "colour"},
      {R"({"fonts":[{"id":1,"file":"a.ttf","family":"A","name":"A Bold"}]})", "name"},
      {R"({"pictures":[{"id":1,"file":"a.png","width":8}]})", "width"},
      {R"({"sounds":[{"id":1,"file":"a.wav","samples":10}]})", "samples"},
      {R"({"bindings":[{"frame":1,"char":0,"class":"A","clas":"B"}]})", "clas"},
      {R"({"characters":[{"id":1,"type":"rect","fil":"#ffffff"}]})", "fil"},
      {R"({"characters":[{"id":1,"type":"rect","font":1}]})", "font"},
      {R"({"characters":[{"id":1,"type":"text","font":1,"multiline":true}]})", "multiline"},
      {R"({"characters":[{"id":1,"type":"button","records":[{"char":2,"states":["up"],"rotation":90}]}]})", "rotation"},
      {R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":1,"char":2,"nmae":"a"}]}]})", "nmae"},
      {R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":1,"char":2,"x":5,"keys":[{"f":1}]}]}]})", "x"},
      {R"({"characters":[{"id":1,"type":"clip","lives":[{"depth":1,"char":2,"keys":[{"f":1,"rotation":9}]}]}]})",
       "rotation"},
      {R"({"characters":[{"id":1,"type":"clip","sounds":[{"frame":1,"sound":2,"loop":true}]}]})", "loop"},
      {R"({"characters":[{"id":1,"type":"clip","sounds":[],"x\ny":1}]})", "x\\ny"},
  };
  // The trace names the failing text. Every message must name the file, and for the unknown-key
  // cases it must also name the key in quotes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Movie m;
    // In the last case the key contains a newline. The message must show it as the escaped pair
    // \n, so the message stays on one line.
    ptest::expectLoadError([&] { parseMovieJson(m, c.text, "pelicula.json"); },
                           c.key ? "pelicula.json: unknown key \"" + std::string(c.key) + "\"" : "pelicula.json");
  }
  // Whole numbers written as floats still read.
  Movie m;
  // 240.0 and 1e3 are whole numbers, so they read as the integers 240 and 1000.
  parseMovieJson(
      m, R"({"stage":{"width":240.0},"characters":[{"id":1,"type":"clip","sounds":[{"frame":1,"sound":1,"out":1e3}]}]})",
      "p");
  EXPECT_EQ(m.width, 240);
  // Clip sounds are indexed by frame, here frame 1, and then by position in that frame's list.
  EXPECT_EQ(m.characters.at(1).timeline.sounds.at(1).at(0).outPoint, 1000u);
}

TEST(Loading, GeneratorKeysReadAndSymbolsNamedInMessages) {
  // Every key the generator writes is one the loader reads.
  Movie m;
  // These keys mirror what the generator writes, so any key that failed to read would fail this
  // test.
  parseMovieJson(m, R"({"characters":[{"id":1,"symbol":"tapa","type":"rect","bounds":[0,0,1,1],"fill":"#ffffff",
    "fillAlpha":0.5,"radius":1,"stroke":"#000000","strokeWidth":2}]})", "pelicula.json");
  EXPECT_EQ(m.characters.at(1).symbol, "tapa");
  // The symbol name leads a person from a message to the generator.
  Player p(ptest::movieFrom(R"({"characters":[{"id":0,"symbol":"bucle","type":"clip","lives":[{"depth":1,"char":0}]}]})"),
           ClassRegistry{});
  // Character 0 places itself, which the loader refuses only when the player starts. The message
  // names both the id and the symbol.
  ptest::expectLoadError([&] { p.start(); }, "character 0 (bucle)", "a symbol holding itself");
}

TEST(Loading, DamagedWavNamesTheFile) {
  std::string good = ptest::wavBytes(22050, 1, {5, 6, 7, 8});
  SoundDef ok;
  parseWav(ok, good, "bueno.wav");
  EXPECT_EQ(ok.rate, 22050);
  EXPECT_EQ(ok.pcm, (std::vector<int16_t>{5, 6, 7, 8}));

  // This assumes the plain PCM layout: a 12-byte RIFF header and then a 24-byte format chunk.
  // Cutting at byte 36 keeps both and drops the data chunk.
  std::string noData = good.substr(0, 36);
  // This keeps the RIFF tag, the size and the WAVE tag, then jumps straight to byte 36. The data
  // chunk therefore arrives with no format chunk before it.
  std::string dataFirst = "RIFF" + good.substr(4, 8) + good.substr(36);
  struct Case {
    std::string bytes;
    const char* what;
  } cases[] = {
      {"", "empty"},
      {"RIFF0000AVI LIST", "not a WAV file"},
      {good.substr(0, good.size() - 3), "truncated"},
      {ptest::wavBytes(22050, 1, {5, 6}, 8), "8-bit"},
      {ptest::wavBytes(22050, 3, {5, 6, 7}), "three channels"},
      {ptest::wavBytes(100, 1, {5}), "rate too low"},
      {noData, "no data chunk"},
      {dataFirst, "data before format"},
  };
  for (auto& c : cases) {
    SoundDef s;
    ptest::expectLoadError([&] { parseWav(s, c.bytes, "sonido.wav"); }, "sonido.wav", c.what);
  }
  SoundDef s;
  // Reading a path that does not exist must fail with a message naming the file.
  ptest::expectLoadError([&] { loadWav(s, "/nonexistent/player_test/falta.wav"); }, "falta.wav", "missing");
}

TEST(Loading, MissingFilesNameThemselves) {
  scratch::Dir d;
  ptest::expectLoadError([&] { loadMovieDefinitions((d.path() / "nada").string()); }, "nada", "no folder");
  std::filesystem::create_directories(d.path() / "movie");
  ptest::expectLoadError([&] { loadMovieDefinitions(d.str()); }, "movie", "no movie files");
  d.write("movie/main.json", R"({"sounds":[{"id":1,"file":"ausente.wav"}],"characters":[{"id":0,"type":"clip"}]})");
  ptest::expectLoadError([&] { loadMovieDefinitions(d.str()); }, "ausente.wav", "missing sound");
  d.write("movie/main.json", R"({"characters":[{"id":1,"type":"clip"}]})");
  ptest::expectLoadError([&] { loadMovieDefinitions(d.str()); }, "movie", "no main timeline");
  d.write("movie/main.json", R"({"characters":[{"id":0,"type":"clip",)");
  ptest::expectLoadError([&] { loadMovieDefinitions(d.str()); }, "main.json", "damaged");

  // A file that goes bad after the definitions were read fails when it loads.
  d.write("movie/main.json", R"({"sounds":[{"id":1,"file":"a.wav"}],"characters":[{"id":0,"type":"clip"}]})");
  // These twelve bytes form a bare RIFF/WAVE header with no chunks. Reading the definitions still
  // succeeds.
  d.write("a.wav", "RIFF....WAVE");
  auto movie = loadMovieDefinitions(d.str());
  Player p(movie, {});
  // Under default options start loads every file, so the damaged sound fails here, naming the
  // file.
  ptest::expectLoadError([&] { p.start(); }, "a.wav", "damaged sound");
}

}  // namespace
