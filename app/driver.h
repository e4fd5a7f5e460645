#pragma once
// The headless driver: runs the movie on a virtual clock, one command a line.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "app/status.h"
#include "player/player.h"

namespace quelmoria {

constexpr size_t kMaxLineBytes = 4096;

// Drives a started player from commands. With no audio device, sounds follow
// the virtual clock.
class Driver {
 public:
  Driver(player::Player& p, std::ostream& out, std::ostream& err);

  // Reads commands until quit or the end of the input; returns the exit status.
  int run(std::istream& in);

  // The `state` answer: one line of JSON, without the newline.
  std::string state() const;

 private:
  // Returns -1 to go on, or an exit status.
  int execute(const std::string& line, uint64_t lineNo);
  int malformed(uint64_t lineNo, const std::string& fault);

  player::Player& player_;
  std::ostream& out_;
  std::ostream& err_;
};

// A plain decimal ("2", "1.5": no sign, exponent or spaces) up to max; the
// fault as text, empty when the token is good.
std::string parseNumber(const std::string& tok, double max, double& out);
// A number as a person writes it: "0.25", "16".
std::string formatNumber(double v);

// The programs' sink for script faults: one line on stderr each.
void printScriptError(const std::string& what);

// Loads the movie from assetsDir, starts it with every file loaded, and runs
// the commands of `in`. A load failure prints one line on err and gives 1.
int runHeadless(const std::string& assetsDir, player::ClassRegistry classes, uint64_t seed, std::istream& in,
                std::ostream& out, std::ostream& err);

}  // namespace quelmoria
