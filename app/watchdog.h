#pragma once
// The program's backstop for what a library may do with a movie's bytes
// (a decoder or renderer that never returns, or memory without end): a
// thread of its own that ends the process with one line and status 1 when
//  - resident memory passes the budget,
//  - one step of the main thread (a load step, a frame tick, a drawing, a
//    command of the headless driver) runs past its limit,
//  - a close was asked for (the close button, SIGTERM, SIGINT) and the
//    program has not ended after a grace period.
// Once the thread has to act it uses only write(2) and _exit(2): the main
// thread may hold any lock. No SDL here: the headless driver uses it too.

#include <cstdint>
#include <string>

namespace quelmoria::watch {

struct Limits {
  uint64_t memoryBytes = 0;  // resident; 0: not watched
  int64_t stepNs = 0;        // 0: not watched
  int64_t closeGraceNs = 0;  // 0: not watched
  int64_t periodNs = 0;      // between two looks
};

// The program's limits: 512 MiB, 10 s a step, 1.5 s to close, a look every
// 50 ms. A build under a sanitizer (address, thread, memory) holds memory
// of its own and runs slower, so there the memory and the step limits are
// four times as large (2 GiB, 40 s); the close grace stays.
Limits standardLimits();

// The standard limits, each replaced by a test through the environment when
// it holds a whole number: QUELMORIA_WATCH_MEMORY_MB, QUELMORIA_WATCH_STEP_MS,
// QUELMORIA_WATCH_CLOSE_MS (0 turns that watch off).
Limits limitsFromEnvironment();

enum class Verdict { Fine, Memory, Step, Close };

// What the thread sees at one look; times in ns of the monotonic clock,
// 0 for "no step running" and "no close asked for".
struct Sample {
  int64_t now = 0;
  int64_t stepSince = 0;
  int64_t closeSince = 0;
  uint64_t residentBytes = 0;
};

// A close overdue comes first: the person asked for it.
Verdict judge(const Limits& l, const Sample& s);

// The one line the program ends with, its newline included. `folder` is the
// movie folder.
std::string verdictLine(Verdict v, const std::string& folder, const Limits& l);

// The monotonic clock in ns, to a few ms; safe in a signal handler.
int64_t nowNs();

// Resident memory of this process in bytes, 0 where it cannot be read;
// allocates nothing.
uint64_t residentBytes();

// The watching thread, for the life of the object. One at a time.
class Watchdog {
 public:
  Watchdog(const std::string& folder, const Limits& limits);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  struct State;
  State* s_;
};

// Marks a step of the main thread for its scope. A step inside a step ends
// by starting the outer one afresh, so a long command made of many ticks is
// judged tick by tick. Costs a clock read and an atomic store.
class Step {
 public:
  Step();
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;

 private:
  int64_t outer_;
};

// A close was asked for: from now on the grace period runs. Safe in a
// signal handler; later calls keep the first time.
void noteClose();

// SIGTERM and SIGINT note the close, then go on to the handlers installed
// so far (SDL's, which turn them into a quit event); under the default
// disposition they end the process as before.
void watchCloseSignals();

// A test seam: when QUELMORIA_TEST_STALL names a file, the main thread at
// its first frame tick writes that file and then never returns, as a
// library call that hangs would. Nothing otherwise.
void stallIfAsked();

}  // namespace quelmoria::watch
