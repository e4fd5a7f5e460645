// The headless driver run in process on a small movie of its own.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "app/driver.h"
#include "tests/scratch.h"

namespace {

using json = nlohmann::json;

// The movie's main timeline: an interval of 125 ms from frame 1 that records
// how many frame ticks had run when it fired; frame 3 stops.
class Main : public player::MovieClip {
 public:
  // nivel starts as NaN, which the state line prints as the string "NaN".
  double nivel = NAN, contador = 0, a = -1;
  player::Value superado;
  std::shared_ptr<player::TextField> caja_nivel;
  std::shared_ptr<player::MovieClip> tuberiafin;
  // The state prints nivel, contador, a and superado under "fields" in this order. caja_nivel
  // appears under "texts" and tuberiafin on its own.
  static player::FieldList<Main> fields() {
    return {PLAYER_FIELD(Main, nivel),    PLAYER_FIELD(Main, contador),   PLAYER_FIELD(Main, a),
            PLAYER_FIELD(Main, superado), PLAYER_FIELD(Main, caja_nivel), PLAYER_FIELD(Main, tuberiafin)};
  }

  // Frame script indices are zero-based: 0 is frame 1 and 2 is frame 3.
  Main() { addFrameScript(0, &Main::frame1, 2, &Main::frame3); }
  void frame1() { player().setInterval(this, &Main::tick, 125); }
  // Each firing counts one and records how many frame ticks had already run.
  void tick() {
    contador += 1;
    a = static_cast<double>(player().frameTicks());
  }
  void frame3() { stop(); }
};

// The class name must match the one the test movie binds, since the state reports
// "drivertest.Main".
player::ClassRegistry classes() {
  player::ClassRegistry r;
  r.define<Main>("drivertest.Main");
  return r;
}

struct Outcome {
  int status;
  std::string out, err;
  // Every line of standard output is parsed as JSON, one per state command.
  std::vector<json> states() const {
    std::vector<json> v;
    std::istringstream ss(out);
    for (std::string l; std::getline(ss, l);) v.push_back(json::parse(l));
    return v;
  }
};

// The driver runs in process on the given folder, which defaults to the test movie.
Outcome run(const std::string& script, const std::string& dir = DRIVER_TEST_MOVIE) {
  std::istringstream in(script);
  std::ostringstream out, err;
  int status = quelmoria::runHeadless(dir, classes(), 1, in, out, err);
  return {status, out.str(), err.str()};
}

// Newlines are counted, so a single unterminated line counts as 0.
size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

struct Malformed {
  std::string script;
  int line;
  std::string fault;
};

TEST(Driver, MalformedLineStopsWithOneErrorLine) {
  const Malformed cases[] = {
      {"jump 3\n", 1, "unknown command 'jump'"},
      {"# note\n\nwait\n", 3, "wait: missing argument"},
      {"tap 3\n", 1, "tap: missing argument"},
      {"wait 1 2\n", 1, "wait: too many arguments"},
      {"state now\n", 1, "state: too many arguments"},
      {"quit 0\n", 1, "quit: too many arguments"},
      {"wait abc\n", 1, "'abc' is not a whole number"},
      {"wait 1.5\n", 1, "'1.5' is not a whole number"},
      {"tap 1 y\n", 1, "'y' is not a number"},
      {"wait -5\n", 1, "negative number '-5'"},
      {"move -1 3\n", 1, "negative number '-1'"},
      {"wait 99999999999999999999999\n", 1, "too large"},
      {"frames 1000000\n", 1, "too large"},
      {"down 1 20000\n", 1, "too large"},
      {"shot a.png 0\n", 1, "scale must be 0.25 or more"},
      {"shot a.png 0.2\n", 1, "scale must be 0.25 or more"},
      {"shot a.png 1.5x\n", 1, "'1.5x' is not a number"},
      {"shot a.png 99\n", 1, "too large"},
      {"state\nwait \xff\n", 2, "not valid UTF-8"},
      {"# caf\xc3\n", 1, "not valid UTF-8"},
      {"wait\x01 1\n", 1, "control character"},
      {"state\n#" + std::string(5000, 'x') + "\n", 2, "longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.substr(0, 40));
    Outcome r = run(c.script);
    EXPECT_EQ(r.status, quelmoria::kExitMalformed);
    // Every malformed script must yield one terminated line on stderr that names its line and its
    // fault.
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("line " + std::to_string(c.line) + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.fault), std::string::npos) << r.err;
  }
}

TEST(Driver, LongestLineIsAccepted) {
  // '#' plus 4095 bytes is exactly 4096 bytes, the limit, and the CR before the newline does not
  // push it over.
  EXPECT_EQ(run("#" + std::string(4095, 'x') + "\r\nstate\n").status, 0);
}

TEST(Driver, SkipsCommentsAndBlankLinesAndStopsAtQuit) {
  // Whitespace-only lines and CRLF are accepted. After quit, the invalid line is never read, so no
  // error appears.
  Outcome r = run("# start\n\n   \n\t\nstate\r\nquit\nthis is no command\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(lines(r.out), 1u);
  EXPECT_EQ(run("state").status, 0);  // end of input, no final newline
}

TEST(Driver, StateShape) {
  Outcome r = run("state\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // at(0) throws if no state line was printed.
  json s = r.states().at(0);
  // The parsed form sorts keys: the printed order is checked on the raw line.
  EXPECT_EQ(r.out.rfind("{\"time_ms\":0,\"frame\":1,\"fields\":{\"nivel\":\"NaN\",\"contador\":0,\"a\":-1,\"superado\":null},"
                        "\"texts\":{\"caja_nivel\":\"1\",\"caja_tiempo\":null},\"tuberiafin\":1,\"panelfinal\":null,",
                        0),
            0u)
      << r.out;
  // The stage holds only the main timeline.
  ASSERT_EQ(s["stage"].size(), 1u);
  EXPECT_EQ(s["stage"][0], json::parse(R"({"class":"drivertest.Main","x":0,"y":0,"rotation":0,"frame":1})"));
  EXPECT_EQ(s["intervals"], 1);
  EXPECT_EQ(s["sounds"], json::array());
}

TEST(Driver, IntervalTickRunsBeforeFrameTickAtTheSameInstant) {
  // Frame ticks at k x 1000/24 ms: the third falls at 125 ms, with the interval.
  Outcome r = run("wait 124\nstate\nwait 1\nstate\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto s = r.states();
  EXPECT_EQ(s[0]["fields"]["contador"], 0);
  EXPECT_EQ(s[1]["time_ms"], 125);
  EXPECT_EQ(s[1]["fields"]["contador"], 1);
  EXPECT_EQ(s[1]["fields"]["a"], 2);  // two frame ticks had run, not three
}

TEST(Driver, FramesAdvancesToTheNthFrameTick) {
  // "frames 0" does nothing. After "wait 10" the clock is at about 51.7 ms, and "frames 1" goes to
  // the next tick at 83.3 ms, not to one period later.
  Outcome r = run("frames 0\nstate\nframes 1\nstate\nwait 10\nframes 1\nstate\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto s = r.states();
  EXPECT_EQ(s[0]["time_ms"], 0);
  EXPECT_NEAR(s[1]["time_ms"].get<double>(), 1000.0 / 24, 1e-9);
  EXPECT_EQ(s[1]["frame"], 2);
  EXPECT_NEAR(s[2]["time_ms"].get<double>(), 2000.0 / 24, 1e-9);
  EXPECT_EQ(s[2]["frame"], 3);
  // The state gives tuberiafin as that clip's frame, which here is the stopped frame 3.
  EXPECT_EQ(s[2]["tuberiafin"], 3);
}

TEST(Driver, SoundsFollowTheVirtualClock) {
  // Frame 2 starts a sound of 0.5 s.
  Outcome r = run("frames 1\nwait 100\nstate\nwait 400\nstate\n");
  ASSERT_EQ(r.status, 0) << r.err;
  auto s = r.states();
  ASSERT_EQ(s[0]["sounds"].size(), 1u);
  EXPECT_EQ(s[0]["sounds"][0]["sound"], 1);
  EXPECT_NEAR(s[0]["sounds"][0]["ms"].get<double>(), 100, 0.05);
  EXPECT_EQ(s[1]["sounds"], json::array());
}

TEST(Driver, ShotsTakeFractionalScales) {
  // Its own folder: two builds' tests may run at once.
  scratch::Dir dir("driver-shot");
  std::string file = (dir.path() / "shot.png").string();
  // 320 x 480 is multiplied by the scale: 1.5 gives 480 x 720 and 2.25 gives 720 x 1080. Each pass
  // overwrites the same file.
  for (auto [scale, w, h] : {std::tuple{"1.5", 480, 720}, std::tuple{"2.25", 720, 1080}, std::tuple{"1", 320, 480}}) {
    Outcome r = run(std::string("shot ") + file + " " + scale + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    cairo_surface_t* png = cairo_image_surface_create_from_png(file.c_str());
    EXPECT_EQ(cairo_image_surface_get_width(png), w) << scale;
    EXPECT_EQ(cairo_image_surface_get_height(png), h) << scale;
    cairo_surface_destroy(png);
  }
}

TEST(Driver, RuntimeFailuresGiveOneLineAndStatusOne) {
  // A missing movie folder fails before any script line, with a message prefixed by the program
  // name.
  Outcome missing = run("state\n", "/nonexistent/quelmoria");
  EXPECT_EQ(missing.status, quelmoria::kExitFailure);
  EXPECT_EQ(lines(missing.err), 1u);
  EXPECT_EQ(missing.err.rfind("quelmoria: ", 0), 0u);

  Outcome shot = run("shot /nonexistent/dir/a.png\nstate\n");
  EXPECT_EQ(shot.status, quelmoria::kExitFailure);
  EXPECT_EQ(lines(shot.err), 1u);
  EXPECT_NE(shot.err.find("line 1: shot"), std::string::npos) << shot.err;
  EXPECT_EQ(shot.out, "");
}

}  // namespace
