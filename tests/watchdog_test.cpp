// The backstop: what the watchdog decides on a clock the test writes, its
// thread ending a process, and the real program ending with one line and
// status 1, never a signal, when memory, a step or a close runs past its
// limit while the main thread is stuck.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/watchdog.h"
#include "tests/scratch.h"

namespace {

namespace watch = quelmoria::watch;
using watch::Verdict;

constexpr int64_t kSec = 1'000'000'000;

TEST(Watchdog, JudgesEachLimitOnAClockOfItsOwn) {
  const watch::Limits l{.memoryBytes = 512u << 20, .stepNs = 10 * kSec, .closeGraceNs = 3 * kSec / 2,
                        .periodNs = kSec / 20};
  const int64_t t = 1000 * kSec;
  struct Case {
    const char* name;
    watch::Sample s;
    Verdict want;
  } cases[] = {
      {"idle and small", {.now = t, .residentBytes = 40u << 20}, Verdict::Fine},
      {"at the budget", {.now = t, .residentBytes = 512u << 20}, Verdict::Fine},
      {"one page past it", {.now = t, .residentBytes = (512u << 20) + 4096}, Verdict::Memory},
      {"a step short of 10 s", {.now = t, .stepSince = t - 10 * kSec + 1}, Verdict::Fine},
      {"a step of 10 s", {.now = t, .stepSince = t - 10 * kSec}, Verdict::Step},
      {"idle for an hour", {.now = t + 3600 * kSec}, Verdict::Fine},
      {"a close just asked for", {.now = t, .closeSince = t - kSec}, Verdict::Fine},
      {"a close 1.5 s old", {.now = t, .closeSince = t - 3 * kSec / 2}, Verdict::Close},
      // The person asked to close: that line, whatever else is past its limit.
      {"everything at once",
       {.now = t, .stepSince = t - 60 * kSec, .closeSince = t - 2 * kSec, .residentBytes = 1u << 30},
       Verdict::Close},
      {"memory and a long step", {.now = t, .stepSince = t - 60 * kSec, .residentBytes = 1u << 30}, Verdict::Memory},
  };
  for (const auto& c : cases) EXPECT_EQ(watch::judge(l, c.s), c.want) << c.name;

  // A watch at 0 is off.
  const watch::Limits off{.periodNs = kSec / 20};
  for (const auto& c : cases) EXPECT_EQ(watch::judge(off, c.s), Verdict::Fine) << c.name;
}

TEST(Watchdog, LimitsAndLines) {
  watch::Limits standard = watch::standardLimits();
  // Sanitizer builds hold more and run slower; the close grace is the same.
  EXPECT_TRUE(standard.memoryBytes == 512u << 20 || standard.memoryBytes == 2048u << 20) << standard.memoryBytes;
  EXPECT_EQ(standard.stepNs, int64_t(standard.memoryBytes >> 20) / 512 * 10 * kSec);
  EXPECT_EQ(standard.closeGraceNs, 3 * kSec / 2);

  watch::Limits l{.memoryBytes = 512u << 20, .stepNs = 10 * kSec, .closeGraceNs = 3 * kSec / 2};
  EXPECT_EQ(watch::verdictLine(Verdict::Memory, "/movies/x\n", l),
            "quelmoria: /movies/x\\n: the movie needs more than 512 MiB of memory; stopped\n");
  EXPECT_EQ(watch::verdictLine(Verdict::Step, "m", {.stepNs = kSec * 3 / 10}),
            "quelmoria: m: one step of the movie (loading, a frame tick or its drawing) took more than 0.3 s; "
            "stopped\n");
  EXPECT_EQ(watch::verdictLine(Verdict::Close, "m", l), "quelmoria: did not close in time; stopped\n");
  EXPECT_GT(watch::residentBytes(), 0u);
}

// The thread itself, in a child process: a step inside a step starts the
// outer one afresh, so many short ticks make no long step; one stuck step does.
TEST(WatchdogDeathTest, EndsAStuckStepButNotManyShortOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const watch::Limits l{.stepNs = kSec / 2, .periodNs = kSec / 100};
  auto sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  EXPECT_EXIT(
      {
        {
          watch::Watchdog dog("m", l);
          watch::Step command;
          for (int k = 0; k < 10; ++k) {
            watch::Step tick;
            sleepMs(100);
          }
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        watch::Watchdog dog("m", l);
        watch::Step stuck;
        for (;;) sleepMs(1000);
      },
      ::testing::ExitedWithCode(1), "^quelmoria: m: one step of the movie .* took more than 0.5 s; stopped\n$");
}

#ifdef QUELMORIA_BIN

// The real program in a child, its stderr in a file, its environment added to.
class Program {
 public:
  Program(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env)
      : errFile_(dir_.path() / "stderr.txt") {
    pid_ = fork();
    if (pid_ == 0) {
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      freopen(errFile_.c_str(), "w", stderr);
      freopen("/dev/null", "r", stdin);
      freopen("/dev/null", "w", stdout);
      std::vector<char*> argv{const_cast<char*>(QUELMORIA_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QUELMORIA_BIN, argv.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Whether the file appeared within a minute (a sanitizer build starts slowly).
  static bool appears(const std::filesystem::path& p) {
    for (int k = 0; k < 1200; ++k) {
      if (std::filesystem::exists(p)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void signal(int sig) const { kill(pid_, sig); }

  // The exit status (128 + the signal for one), -1 when still running after a minute.
  int wait() {
    for (int k = 0; k < 1200; ++k) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        done_ = true;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  std::string err() const {
    std::ifstream in(errFile_);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  scratch::Dir dir_{"quelmoria-watch"};
  std::filesystem::path errFile_;
  pid_t pid_ = -1;
  bool done_ = false;
};

struct Stuck {
  const char* name;
  bool window;
  std::vector<std::pair<std::string, std::string>> env;
  int signal;  // sent once the main thread is stuck; 0: none
  std::string line;
};

void PrintTo(const Stuck& c, std::ostream* os) { *os << c.name; }

class StuckProgram : public ::testing::TestWithParam<Stuck> {};

// The main thread stops at its first frame tick as inside a library call
// that never returns; the watchdog alone ends the program.
TEST_P(StuckProgram, EndsWithOneLineAndStatusOne) {
  const Stuck& c = GetParam();
  scratch::Dir dir{"quelmoria-stall"};
  std::filesystem::path marker = dir.path() / "stalled";
  auto env = c.env;
  env.emplace_back("QUELMORIA_TEST_STALL", marker.string());
  env.emplace_back("QUELMORIA_ASSETS", QUELMORIA_ASSETS_DIR);
  // A watch that the case does not test stays out of its way.
  for (const char* name : {"QUELMORIA_WATCH_MEMORY_MB", "QUELMORIA_WATCH_STEP_MS", "QUELMORIA_WATCH_CLOSE_MS"})
    if (std::none_of(env.begin(), env.end(), [&](const auto& kv) { return kv.first == name; }))
      env.emplace_back(name, "0");
  std::vector<std::string> args;
  if (c.window) {
    env.emplace_back("SDL_VIDEODRIVER", "dummy");
    env.emplace_back("SDL_AUDIODRIVER", "dummy");
  } else {
    args = {"--headless", "--script", (dir.path() / "script.txt").string()};
    std::ofstream(dir.path() / "script.txt") << "wait 1000\nstate\n";
  }
  Program prog(args, env);
  if (c.signal) {
    ASSERT_TRUE(Program::appears(marker)) << prog.err();
    prog.signal(c.signal);
  }
  EXPECT_EQ(prog.wait(), 1);
  EXPECT_EQ(prog.err(), c.line);
}

const std::string kMovie = std::string("quelmoria: ") + QUELMORIA_ASSETS_DIR + ": ";

INSTANTIATE_TEST_SUITE_P(
    Watchdog, StuckProgram,
    ::testing::Values(
        Stuck{"driver_past_memory", false, {{"QUELMORIA_WATCH_MEMORY_MB", "1"}}, 0,
              (kMovie + "the movie needs more than 1 MiB of memory; stopped\n")},
        Stuck{"driver_step_past_its_limit", false, {{"QUELMORIA_WATCH_STEP_MS", "200"}}, 0,
              (kMovie + "one step of the movie (loading, a frame tick or its drawing) took more than 0.2 s; "
                        "stopped\n")},
        Stuck{"window_past_memory", true, {{"QUELMORIA_WATCH_MEMORY_MB", "1"}}, 0,
              (kMovie + "the movie needs more than 1 MiB of memory; stopped\n")},
        Stuck{"window_step_past_its_limit", true, {{"QUELMORIA_WATCH_STEP_MS", "200"}}, 0,
              (kMovie + "one step of the movie (loading, a frame tick or its drawing) took more than 0.2 s; "
                        "stopped\n")},
        Stuck{"window_sigterm", true, {{"QUELMORIA_WATCH_CLOSE_MS", "1500"}}, SIGTERM,
              "quelmoria: did not close in time; stopped\n"},
        Stuck{"window_sigint", true, {{"QUELMORIA_WATCH_CLOSE_MS", "1500"}}, SIGINT,
              "quelmoria: did not close in time; stopped\n"}),
    [](const auto& info) { return std::string(info.param.name); });

#endif

}  // namespace
