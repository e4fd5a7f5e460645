#include "app/watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "player/message.h"

// Sanitizers hold memory of their own (shadow, freed blocks held back) and
// slow every step down.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELMORIA_WATCH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUELMORIA_WATCH_SANITIZED 1
#endif
#endif

namespace quelmoria::watch {

namespace {

#ifdef QUELMORIA_WATCH_SANITIZED
constexpr int64_t kSlack = 4;
#else
constexpr int64_t kSlack = 1;
#endif

constexpr int64_t kMs = 1'000'000;

// Written by the main thread and by signal handlers, read by the watcher:
// plain lock-free atomics, safe in all three.
std::atomic<int64_t> stepSince{0};
std::atomic<int64_t> closeSince{0};
static_assert(std::atomic<int64_t>::is_always_lock_free);

struct sigaction previousTerm, previousInt;

void onCloseSignal(int sig, siginfo_t* info, void* context) {
  noteClose();
  const struct sigaction& prev = sig == SIGTERM ? previousTerm : previousInt;
  if (prev.sa_flags & SA_SIGINFO) {
    prev.sa_sigaction(sig, info, context);
  } else if (prev.sa_handler == SIG_DFL) {
    // As if we had never been here: the signal ends the process.
    signal(sig, SIG_DFL);
    raise(sig);
  } else if (prev.sa_handler != SIG_IGN) {
    prev.sa_handler(sig);
  }
}

// A whole number from the environment, or `fallback`.
int64_t fromEnvironment(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  int64_t n = 0;
  for (const char* c = v; *c; ++c) {
    if (*c < '0' || *c > '9' || n > 1'000'000'000) return fallback;
    n = n * 10 + (*c - '0');
  }
  return n;
}

std::string seconds(int64_t ns) {
  std::string s = std::to_string(ns / 1'000'000'000);
  int64_t tenths = ns % 1'000'000'000 / 100'000'000;
  return tenths ? s + "." + std::to_string(tenths) : s;
}

}  // namespace

Limits standardLimits() {
  return {.memoryBytes = uint64_t(512 * kSlack) << 20,
          .stepNs = 10'000 * kMs * kSlack,
          .closeGraceNs = 1'500 * kMs,
          .periodNs = 50 * kMs};
}

Limits limitsFromEnvironment() {
  Limits l = standardLimits();
  l.memoryBytes = uint64_t(fromEnvironment("QUELMORIA_WATCH_MEMORY_MB", int64_t(l.memoryBytes >> 20))) << 20;
  l.stepNs = fromEnvironment("QUELMORIA_WATCH_STEP_MS", l.stepNs / kMs) * kMs;
  l.closeGraceNs = fromEnvironment("QUELMORIA_WATCH_CLOSE_MS", l.closeGraceNs / kMs) * kMs;
  return l;
}

Verdict judge(const Limits& l, const Sample& s) {
  if (l.closeGraceNs && s.closeSince && s.now - s.closeSince >= l.closeGraceNs) return Verdict::Close;
  if (l.memoryBytes && s.residentBytes > l.memoryBytes) return Verdict::Memory;
  if (l.stepNs && s.stepSince && s.now - s.stepSince >= l.stepNs) return Verdict::Step;
  return Verdict::Fine;
}

std::string verdictLine(Verdict v, const std::string& folder, const Limits& l) {
  std::string where = "quelmoria: " + player::oneLine(folder) + ": ";
  switch (v) {
    case Verdict::Memory:
      return where + "the movie needs more than " + std::to_string(l.memoryBytes >> 20) + " MiB of memory; stopped\n";
    case Verdict::Step:
      return where + "one step of the movie (loading, a frame tick or its drawing) took more than " +
             seconds(l.stepNs) + " s; stopped\n";
    case Verdict::Close:
      return "quelmoria: did not close in time; stopped\n";
    case Verdict::Fine:
      break;
  }
  return {};
}

int64_t nowNs() {
  // The coarse clock (a few ms apart) is plenty against limits of seconds,
  // and the cheapest to read at every tick.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  int64_t t = int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
  return t ? t : 1;  // 0 means "none" to the watcher
}

uint64_t residentBytes() {
  static const long page = sysconf(_SC_PAGESIZE);
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return 0;
  // "size resident shared ...", in pages.
  ssize_t i = 0;
  while (i < n && buf[i] != ' ') ++i;
  uint64_t pages = 0;
  for (++i; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pages = pages * 10 + uint64_t(buf[i] - '0');
  return page > 0 ? pages * uint64_t(page) : 0;
}

struct Watchdog::State {
  Limits limits;
  std::string lines[4];  // by Verdict, made before they may be needed
  std::mutex m;
  std::condition_variable cv;
  bool stop = false;
  std::thread thread;

  [[noreturn]] void fire(Verdict v) {
    const std::string& line = lines[int(v)];
    for (size_t done = 0; done < line.size();) {
      ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    _exit(1);
  }

  void watch() {
    std::unique_lock lock(m);
    while (!cv.wait_for(lock, std::chrono::nanoseconds(limits.periodNs), [this] { return stop; })) {
      Sample s{.now = nowNs(),
               .stepSince = stepSince.load(),
               .closeSince = closeSince.load(),
               .residentBytes = limits.memoryBytes ? residentBytes() : 0};
      if (Verdict v = judge(limits, s); v != Verdict::Fine) fire(v);
    }
  }
};

Watchdog::Watchdog(const std::string& folder, const Limits& limits) : s_(new State) {
  s_->limits = limits;
  if (s_->limits.periodNs <= 0) s_->limits.periodNs = 50 * kMs;
  for (Verdict v : {Verdict::Memory, Verdict::Step, Verdict::Close})
    s_->lines[int(v)] = verdictLine(v, folder, s_->limits);
  residentBytes();  // the page size, read before it may be needed
  s_->thread = std::thread([s = s_] { s->watch(); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(s_->m);
    s_->stop = true;
  }
  s_->cv.notify_one();
  s_->thread.join();
  delete s_;
}

// Only the main thread writes the step's start; the watcher only reads it.
Step::Step() : outer_(stepSince.load(std::memory_order_relaxed)) {
  stepSince.store(nowNs(), std::memory_order_relaxed);
}

Step::~Step() { stepSince.store(outer_ ? nowNs() : 0, std::memory_order_relaxed); }

void noteClose() {
  int64_t none = 0;
  closeSince.compare_exchange_strong(none, nowNs());
}

void watchCloseSignals() {
  static bool watching = false;  // twice would make ours the handler we pass on to
  if (watching) return;
  watching = true;
  struct sigaction ours {};
  ours.sa_sigaction = onCloseSignal;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  sigaction(SIGTERM, &ours, &previousTerm);
  sigaction(SIGINT, &ours, &previousInt);
}

void stallIfAsked() {
  static const char* file = [] {
    const char* f = std::getenv("QUELMORIA_TEST_STALL");
    return f && *f ? f : nullptr;
  }();
  if (!file) return;
  int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  for (;;) pause();
}

}  // namespace quelmoria::watch
