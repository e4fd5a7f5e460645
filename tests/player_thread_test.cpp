// Players and threads: a movie played by two players loads once, and the
// second player's start writes nothing that the first one's mixer, pulled on
// another thread, reads. tools/test.sh runs this file under the thread
// sanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "player/player.h"
#include "tests/player_test_util.h"
#include "tests/scratch.h"

using namespace player;

namespace {

// Loading is the movie's: a second player on it loads nothing again, whether
// the first loaded all or part, and takes up where the first stopped. The
// first player's mixer is pulled on another thread all the while, as an audio
// device pulls it: the second player's start writes nothing that it reads.
TEST(Loading, AMovieLoadsOnceWhateverNumberOfPlayersPlayIt) {
  scratch::Dir d;
  std::string a = ptest::wavBytes(44100, 1, std::vector<int16_t>(10 * 44100, 7));  // plays on throughout
  std::string b = ptest::wavBytes(44100, 1, std::vector<int16_t>(300, 8));
  std::string json = R"({"sounds":[{"id":1,"file":"a.wav"},{"id":2,"file":"b.wav"}],
    "characters":[{"id":0,"type":"clip","frames":2,"sounds":[{"frame":1,"sound":1},{"frame":2,"sound":2}]}]})";
  d.write("movie/main.json", json);
  d.write("a.wav", a);
  d.write("b.wav", b);
  for (bool firstLoadsAll : {true, false}) {
    SCOPED_TRACE(firstLoadsAll);
    auto movie = loadMovieDefinitions(d.str());
    PlayerOptions stepwise;
    stepwise.loadUpFront = false;
    Player first(movie, {}, firstLoadsAll ? PlayerOptions{} : stepwise);
    first.start();  // frame 1's sound, at the least
    EXPECT_EQ(movie->bytesLoaded, json.size() + a.size() + (firstLoadsAll ? b.size() : 0));
    ASSERT_EQ(first.mixer().voiceCount(), 1u);
    const int16_t* pcm = movie->sounds[1].pcm.data();

    std::atomic<bool> done{false};
    std::atomic<int16_t> heard{0};
    std::thread device([&] {
      std::vector<int16_t> out(2 * 64);
      while (!done) {
        first.mixer().mix(out.data(), 64);
        heard = std::max<int16_t>(heard, out[0]);
      }
    });
    while (heard == 0) std::this_thread::yield();
    Player second(movie, {});
    second.start();  // loads only what the first left
    uint64_t shown = first.displayVersion();
    for (int k = 0; k < 3; ++k) second.frameTick();
    done = true;
    device.join();

    EXPECT_EQ(movie->bytesLoaded, movie->bytesTotal);
    EXPECT_EQ(movie->sounds[1].pcm.data(), pcm);  // never loaded again
    EXPECT_EQ(heard, 7);
    EXPECT_EQ(second.mixer().playing().front().sound, 1);
    EXPECT_TRUE(first.loadSome(0));
    EXPECT_TRUE(second.loadSome(0));
    EXPECT_EQ(movie->bytesLoaded, movie->bytesTotal);
    // The first player learns of files another loaded: its stage may show them.
    first.frameTick();
    EXPECT_EQ(first.displayVersion() > shown, !firstLoadsAll);
  }
}

}  // namespace
