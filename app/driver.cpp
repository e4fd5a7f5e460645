/*
 * Runs a headless command script against a player on its virtual clock. `runHeadless` loads the
 * movie, starts it with every file loaded and hands it to a `Driver`, whose `run` reads lines,
 * rejects any that are too long, not UTF-8 or hold control characters, and passes the rest to
 * `execute`. `execute` matches the first word against the command table, checks argument counts,
 * then parses numbers with the limits below. `wait` and `frames` advance time, pointer commands
 * forward stage coordinates, `state` prints a JSON snapshot and `shot` writes a PNG; `execute`
 * answers -1 to go on or an exit status that ends `run`.
 */
#include "app/driver.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <vector>

#include "app/watchdog.h"
#include "player/message.h"
#include "player/render.h"

namespace quelmoria {

using json = nlohmann::ordered_json;

namespace {

// Bounds that keep a single command from running for ever.
constexpr uint64_t kMaxWaitMs = 3'600'000;  // one hour of virtual time
constexpr uint64_t kMaxFrames = 86'400;     // one hour of frames at 24 a second
constexpr double kMaxCoord = 10'000;

// JSON has no NaN or infinities, so they become strings; whole values below 2^53, where doubles
// are still exact integers, are emitted as int64 so 3.0 prints as 3 while 2.5 stays a double.
json number(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) return static_cast<int64_t>(d);
  return d;
}

// Undefined and null both map to JSON null; a display object shows as "[object ClassName]", any
// other object as "[object Object]".
json valueJson(const player::Value& v) {
  if (v.isUndefined() || v.isNull()) return nullptr;
  if (v.isNumber()) return number(v.toNumber());
  if (v.isString()) return v.toString();
  if (auto d = v.as<player::DisplayObject>()) return "[object " + d->className() + "]";
  return "[object Object]";
}

// Besides shape, rejects overlong encodings (via kMin), surrogates and code points above 0x10FFFF;
// for example C0 80 decodes to 0, below kMin[1] = 0x80, so it fails.
bool validUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Continuation bytes sit at i+1 through i+n, so i+n must be a valid index: a two-byte
    // character at i=0 in a 2-byte string gives 1 >= 2, false, and passes.
    if (i + n >= s.size()) return false;  // cut short
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

struct Command {
  const char* name;
  size_t minArgs, maxArgs;
  const char* usage;
};

// Each lookup in execute scans the whole table for an exact name; argument counts are checked
// against minArgs and maxArgs before any argument is parsed.
constexpr Command kCommands[] = {
    {"wait", 1, 1, "wait MS"},     {"frames", 1, 1, "frames N"},        {"tap", 2, 2, "tap X Y"},
    {"move", 2, 2, "move X Y"},    {"down", 2, 2, "down X Y"},          {"up", 2, 2, "up X Y"},
    {"state", 0, 0, "state"},      {"shot", 1, 2, "shot FILE [SCALE]"}, {"quit", 0, 0, "quit"},
};

// Parse results carry the fault text, empty when the token is good.
std::string parseWhole(const std::string& tok, uint64_t max, uint64_t& out) {
  // Only bare digits are accepted; a '-' followed by digits or dots is named as negative, anything
  // else as not whole.
  bool digits = !tok.empty() && tok.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) {
    bool neg = tok.size() > 1 && tok[0] == '-' && tok.find_first_not_of("0123456789.", 1) == std::string::npos;
    return neg ? "negative number '" + tok + "'" : "'" + tok + "' is not a whole number";
  }
  // Leading zeros are dropped so "0007" is judged as "7"; the 19-digit cap keeps stoull from
  // throwing, since every 19-digit value fits in uint64 while some 20-digit ones do not.
  size_t first = tok.find_first_not_of('0');
  std::string sig = first == std::string::npos ? "0" : tok.substr(first);
  uint64_t v = 0;
  if (sig.size() > 19 || (v = std::stoull(sig)) > max) return "number '" + tok + "' too large (at most " + std::to_string(max) + ")";
  out = v;
  return {};
}

// Runs what is due up to t one instant at a time, each a step of its own for
// the watchdog; the order is the one a single advanceTo(t) would take.
void advanceInSteps(player::Player& p, double t) {
  // Each due instant is its own watchdog step; the final advanceTo(t) moves the clock to t even
  // when nothing was due.
  for (double next; (next = p.nextEventTime()) <= t;) {
    watch::Step step;
    watch::stallIfAsked();
    p.advanceTo(next);
  }
  p.advanceTo(t);
}

}  // namespace

// Default stream precision is six significant digits, so 0.25 gives "0.25" but 1234567 gives
// "1.23457e+06".
std::string formatNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

std::string parseNumber(const std::string& tok, double max, double& out) {
  size_t dot = tok.find('.');
  std::string intPart = tok.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : tok.substr(dot + 1);
  auto allDigits = [](const std::string& s) { return s.find_first_not_of("0123456789") == std::string::npos; };
  // Both sides of a dot must be digits: "1.", ".5", "+1" and "1e3" are all rejected.
  bool ok = !intPart.empty() && allDigits(intPart) && (dot == std::string::npos || (!frac.empty() && allDigits(frac)));
  if (!ok) {
    bool neg = tok.size() > 1 && tok[0] == '-' && (std::isdigit(static_cast<unsigned char>(tok[1])) || tok[1] == '.');
    return neg ? "negative number '" + tok + "'" : "'" + tok + "' is not a number";
  }
  double v = 0;
  // An integer part over six digits is refused before stod; the message casts max to int, so
  // "10000.5" against 10000 reports "at most 10000".
  if (intPart.size() > 6 || (v = std::stod(tok)) > max) return "number '" + tok + "' too large (at most " + std::to_string(static_cast<int>(max)) + ")";
  out = v;
  return {};
}

namespace {

// Reads one line without its end; false at the end of the input. A line
// longer than the limit stops early with `tooLong` set.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
  // Reads straight from the stream buffer one byte at a time; a last line without a newline is
  // still returned, and input ending just after a newline gives false on the next call.
  line.clear();
  tooLong = false;
  std::streambuf* sb = in.rdbuf();
  bool any = false;
  for (;;) {
    int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) return any;
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
    // A CR before the newline does not count towards the limit.
    if (line.size() > kMaxLineBytes + 1 || (line.size() == kMaxLineBytes + 1 && line.back() != '\r')) {
      tooLong = true;
      return true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

Driver::Driver(player::Player& p, std::ostream& out, std::ostream& err) : player_(p), out_(out), err_(err) {
  player_.setMixerFollowsClock(true);  // no audio device here
}

// Always yields kExitMalformed, so callers return its result directly and the run ends at the
// first bad line.
int Driver::malformed(uint64_t lineNo, const std::string& fault) {
  err_ << "quelmoria: line " << lineNo << ": " << player::oneLine(fault) << std::endl;
  return kExitMalformed;
}

int Driver::run(std::istream& in) {
  std::string line;
  uint64_t lineNo = 0;
  bool tooLong = false;
  while (readLine(in, line, tooLong)) {
    ++lineNo;
    if (tooLong) return malformed(lineNo, "line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    if (!validUtf8(line)) return malformed(lineNo, "not valid UTF-8");
    // Tab is allowed because the word split in execute treats it as whitespace.
    for (char c : line)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
        return malformed(lineNo, "control character in line");
    int status = execute(line, lineNo);
    if (status >= 0) return status;
  }
  return kExitOk;
}

int Driver::execute(const std::string& line, uint64_t lineNo) {
  std::istringstream ss(line);
  std::vector<std::string> words;
  for (std::string w; ss >> w;) words.push_back(w);
  // Blank and whitespace-only lines and lines whose first word starts with '#' are skipped before
  // the watchdog step begins.
  if (words.empty() || words[0][0] == '#') return -1;

  const Command* cmd = nullptr;
  for (const auto& c : kCommands)
    if (words[0] == c.name) cmd = &c;
  if (!cmd) return malformed(lineNo, "unknown command '" + words[0] + "'");
  // The step spans the whole command, including parsing and any output.
  watch::Step step;
  size_t nargs = words.size() - 1;
  std::string name = cmd->name;
  if (nargs < cmd->minArgs) return malformed(lineNo, name + ": missing argument (usage: " + cmd->usage + ")");
  if (nargs > cmd->maxArgs) return malformed(lineNo, name + ": too many arguments (usage: " + cmd->usage + ")");

  if (name == "wait" || name == "frames") {
    uint64_t n = 0;
    std::string fault = parseWhole(words[1], name == "wait" ? kMaxWaitMs : kMaxFrames, n);
    if (!fault.empty()) return malformed(lineNo, name + ": " + fault);
    if (name == "wait")
      advanceInSteps(player_, player_.now() + static_cast<double>(n));
    else
      advanceInSteps(player_, static_cast<double>(player_.frameTicks() + n) * player_.frameInterval());
  } else if (name == "tap" || name == "move" || name == "down" || name == "up") {
    double x = 0, y = 0;
    std::string fault = parseNumber(words[1], kMaxCoord, x);
    if (fault.empty()) fault = parseNumber(words[2], kMaxCoord, y);
    if (!fault.empty()) return malformed(lineNo, name + ": " + fault);
    // tap is one player call; move, down and up each forward a single pointer event.
    if (name == "tap") player_.tap(x, y);
    else if (name == "move") player_.pointerMove(x, y);
    else if (name == "down") player_.pointerDown(x, y);
    else player_.pointerUp(x, y);
  } else if (name == "state") {
    // Flushed so a reader on a pipe sees each answer as soon as it is written.
    out_ << state() << '\n' << std::flush;
  } else if (name == "shot") {
    double scale = 1;
    if (nargs == 2) {
      std::string fault = parseNumber(words[2], player::kMaxShotScale, scale);
      // The upper bound is checked in parseNumber and the lower one here; a missing SCALE keeps 1.
      if (fault.empty() && scale < player::kMinShotScale)
        fault = "scale must be " + formatNumber(player::kMinShotScale) + " or more";
      if (!fault.empty()) return malformed(lineNo, "shot: " + fault);
    }
    auto failed = [&](const std::string& why) {
      err_ << "quelmoria: line " << lineNo << ": shot " << player::oneLine(words[1] + ": " + why) << std::endl;
      return kExitFailure;
    };
    // An empty parent path means the current folder and is not checked; write failures end the run
    // with kExitFailure rather than the malformed status.
    std::filesystem::path folder = std::filesystem::path(words[1]).parent_path();
    std::error_code ec;
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) return failed("no folder " + folder.string());
    std::string err;
    if (!player::writeStagePng(player_, words[1], scale, err)) return failed(err);
  } else if (name == "quit") {
    return kExitOk;
  }
  // Every command that did not return above lets run read the next line.
  return -1;
}

std::string Driver::state() const {
  // ordered_json keeps keys in insertion order, so the line's layout is stable; without a root,
  // frame is null and fields is empty.
  json j;
  j["time_ms"] = number(player_.now());
  auto root = player_.root();
  j["frame"] = root ? json(root->currentFrame()) : json(nullptr);

  json fields = json::object();
  if (root)
    for (const auto& [name, v] : root->scalarFields()) fields[name] = valueJson(v);
  j["fields"] = fields;

  json texts = json::object();
  for (const char* t : {"caja_nivel", "caja_tiempo"}) {
    auto tf = root ? std::dynamic_pointer_cast<player::TextField>(root->getChildByName(t)) : nullptr;
    // A missing child, or one of another type, is reported as null rather than omitted.
    texts[t] = tf ? json(tf->text()) : json(nullptr);
  }
  j["texts"] = texts;

  for (const char* c : {"tuberiafin", "panelfinal"}) {
    auto mc = root ? std::dynamic_pointer_cast<player::MovieClip>(root->getChildByName(c)) : nullptr;
    j[c] = mc ? json(mc->currentFrame()) : json(nullptr);
  }

  json stage = json::array();
  for (const auto& ch : player_.stage().children()) {
    json o;
    std::string cls = ch->className();
    // Children with no class name are reported as "MovieClip".
    o["class"] = cls.empty() ? "MovieClip" : cls;
    o["x"] = number(ch->x());
    o["y"] = number(ch->y());
    o["rotation"] = number(ch->rotation());
    auto mc = std::dynamic_pointer_cast<player::MovieClip>(ch);
    o["frame"] = mc ? json(mc->currentFrame()) : json(nullptr);
    stage.push_back(o);
  }
  j["stage"] = stage;
  j["intervals"] = player_.runningIntervals();

  json sounds = json::array();
  for (const auto& s : player_.mixer().playing()) {
    json o;
    o["sound"] = s.sound;
    o["ms"] = number(s.ms);
    sounds.push_back(o);
  }
  j["sounds"] = sounds;
  // A single line with no indentation; invalid UTF-8 in names or texts is replaced instead of
  // making dump throw.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

void printScriptError(const std::string& what) { std::fprintf(stderr, "quelmoria: script error: %s\n", what.c_str()); }

int runHeadless(const std::string& assetsDir, player::ClassRegistry classes, uint64_t seed, std::istream& in,
                std::ostream& out, std::ostream& err) {
  // Only LoadError is turned into a one-line message and kExitFailure; any other exception passes
  // to the caller.
  try {
    std::shared_ptr<player::Movie> movie;
    {
      watch::Step reading;
      movie = player::loadMovieDefinitions(assetsDir);
    }
    player::PlayerOptions opts;
    opts.seed = seed;
    // Loading up front makes start() read every file, so later commands never wait on loading.
    opts.loadUpFront = true;
    opts.onScriptError = printScriptError;
    player::Player p(movie, std::move(classes), opts);
    {
      // One step: starting up front loads every file in one call.
      watch::Step loading;
      p.start();
    }
    Driver d(p, out, err);
    return d.run(in);
  } catch (const player::LoadError& e) {
    err << "quelmoria: " << player::oneLine(e.what()) << std::endl;
    return kExitFailure;
  }
}

}  // namespace quelmoria
