// The movie's structure, checked once at load: everything the player follows
// while playing (ids, nesting) must lead somewhere and end.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "player/message.h"
#include "player/movie.h"
#include "player/player.h"

namespace player {

namespace {

// Builds a message such as "movie: character 7: …" when the character has no source and no symbol,
// then throws LoadError; it never returns.
[[noreturn]] void refuse(const CharacterDef& c, const std::string& what) {
  std::string where = c.source.empty() ? "movie" : c.source;
  std::string symbol = c.symbol.empty() ? "" : " (" + excerpt(c.symbol) + ")";
  throw LoadError(where + ": character " + std::to_string(c.id) + symbol + ": " + what);
}

// The characters a symbol places: its timeline's lives, or a button's records.
size_t childCount(const CharacterDef& c) {
  // Other kinds place nothing, so loops bounded by childCount never call childAt on them.
  if (c.kind == CharKind::Clip) return c.timeline.lives.size();
  if (c.kind == CharKind::Button) return c.records.size();
  return 0;
}

// Requires i < childCount(c); the index is not checked here.
int childAt(const CharacterDef& c, size_t i) {
  return c.kind == CharKind::Clip ? c.timeline.lives[i].character : c.records[i].character;
}

// Stops at the first dangling id it meets. Sound starts are checked frame by frame.
void checkReferences(const Movie& m, const CharacterDef& c) {
  for (size_t i = 0; i < childCount(c); ++i)
    if (!m.character(childAt(c, i)))
      refuse(c, "places character " + std::to_string(childAt(c, i)) + ", which does not exist");
  if (c.kind == CharKind::Bitmap && !m.pictures.count(c.picture))
    refuse(c, "shows picture " + std::to_string(c.picture) + ", which does not exist");
  if (c.kind == CharKind::Text && !m.fonts.count(c.style.font))
    refuse(c, "uses font " + std::to_string(c.style.font) + ", which does not exist");
  for (const auto& [frame, starts] : c.timeline.sounds)
    for (const auto& s : starts)
      if (!m.sounds.count(s.sound))
        refuse(c, "starts sound " + std::to_string(s.sound) + " on frame " + std::to_string(frame) +
                      ", which does not exist");
}

// What one instance of a symbol costs: how deep symbols nest inside it, and
// how many objects it holds at once at most.
struct Cost {
  // Counts the symbol itself, so a symbol that holds nothing has nesting 1.
  int nesting = 1;
  double objects = 1;
};

// Every child must already be in done, or done.at throws; checkNesting guarantees this by costing
// children before their parents.
Cost costOf(const CharacterDef& c, const std::unordered_map<int, Cost>& done) {
  Cost cost;
  for (size_t i = 0; i < childCount(c); ++i)
    cost.nesting = std::max(cost.nesting, done.at(childAt(c, i)).nesting + 1);
  if (c.kind == CharKind::Button) {
    // All of a button's records can show at once, so their objects simply add up.
    for (const auto& r : c.records) cost.objects += done.at(r.character).objects;
  } else if (c.kind == CharKind::Clip) {
    // The most that show on any one frame: lives come in at `from` and leave
    // after `to`.
    std::vector<std::pair<int, double>> changes;
    for (const auto& l : c.timeline.lives) {
      double n = done.at(l.character).objects;
      changes.push_back({l.from, n});
      // The removal comes one frame after `to`, so a life ending on frame 5 still counts on frame
      // 5. At equal frames the sort puts negative changes first, so a life that leaves is
      // subtracted before one that arrives is added. Example: A on frames 1-3 with 2 objects and B
      // on 4-6 with 3 gives (1,2), (4,-2), (4,3), (7,-3), so the count runs 2, 0, 3, 0 and most is
      // 3.
      changes.push_back({l.to + 1, -n});
    }
    std::sort(changes.begin(), changes.end());
    double now = 0, most = 0;
    for (const auto& [frame, n] : changes) {
      now += n;
      most = std::max(most, now);
    }
    cost.objects += most;
  }
  return cost;
}

// Depth first without recursion: a chain of symbols may be as long as the
// file allows.
void checkNesting(const Movie& m) {
  // A missing entry reads as 0 and means not yet visited. Open means the character is on the
  // current path; Closed means its cost is in done.
  enum State { Open = 1, Closed = 2 };
  std::unordered_map<int, int> state;
  std::unordered_map<int, Cost> done;
  struct Step {
    const CharacterDef* def;
    size_t next;
  };
  std::vector<Step> path;
  for (const auto& [id, top] : m.characters) {
    if (state[id] == Closed) continue;
    state[id] = Open;
    path.push_back({&top, 0});
    while (!path.empty()) {
      // The push_back below may move the vector's storage, so s is not used after it; the next
      // pass reads path.back() again.
      Step& s = path.back();
      const CharacterDef& c = *s.def;
      if (s.next < childCount(c)) {
        int child = childAt(c, s.next++);
        int& st = state[child];
        // A child that is still Open is already on the path, so it holds itself. With path 5 > 8 >
        // 9 and child 8, the chain reads "8 > 9 > 8".
        if (st == Open) {
          std::string chain;
          bool on = false;
          for (const auto& p : path) {
            on = on || p.def->id == child;
            if (on) chain += std::to_string(p.def->id) + " > ";
          }
          refuse(*m.character(child), "holds itself (" + chain + std::to_string(child) + ")");
        }
        // A Closed child is not visited again; its cost is already in done.
        if (st == 0) {
          st = Open;
          path.push_back({m.character(child), 0});
        }
        continue;
      }
      // Reached only once every child has been visited, so costOf finds all of them in done.
      Cost cost = costOf(c, done);
      if (cost.nesting > kMaxNesting)
        refuse(c, "nests symbols " + std::to_string(cost.nesting) + " deep (at most " + std::to_string(kMaxNesting) +
                      ")");
      if (cost.objects > kMaxObjects)
        refuse(c, "would hold more than " + std::to_string(static_cast<int>(kMaxObjects)) + " objects at once");
      done[c.id] = cost;
      state[c.id] = Closed;
      path.pop_back();
    }
  }
}

}  // namespace

void checkMovie(const Movie& m) {
  size_t texts = 0;
  for (const auto& [id, c] : m.characters) {
    checkReferences(m, c);
    // The running total includes this text, so the error comes from the first text that pushes the
    // sum past the limit. The >> 20 shift reports the limit in MiB.
    if (c.kind == CharKind::Text && (texts += c.text.size()) > kMaxAllTextBytes)
      throw LoadError((c.source.empty() ? "movie" : c.source) + ": the texts together are larger than " +
                      std::to_string(kMaxAllTextBytes >> 20) + " MiB");
  }
  for (const auto& b : m.bindings) {
    const CharacterDef* c = m.character(b.character);
    std::string where = b.source.empty() ? "movie" : b.source;
    if (!c || c->kind != CharKind::Clip)
      throw LoadError(where + ": class " + excerpt(b.className) + " is bound to character " + std::to_string(b.character) +
                      (c ? ", which is not a clip" : ", which does not exist"));
  }
  // Runs after every reference has been checked, so m.character(child) inside checkNesting always
  // finds the child.
  checkNesting(m);
}

void checkClasses(const Movie& m, const ClassRegistry& classes) {
  for (const auto& b : m.bindings) {
    std::string where = b.source.empty() ? "movie" : b.source;
    const auto* fields = classes.fieldsOf(b.className);
    if (!fields)
      throw LoadError(where + ": character " + std::to_string(b.character) + " is bound to class " + excerpt(b.className) +
                      ", which the program does not have");
    // A misspelt field would otherwise stay null for good.
    const CharacterDef* def = m.character(b.character);
    // checkMovie already refuses these bindings; this guard only keeps def from being dereferenced
    // when it is null or not a clip.
    if (!def || def->kind != CharKind::Clip) continue;
    for (const auto& life : def->timeline.lives) {
      if (life.name.empty()) continue;
      const CharacterDef* placed = m.character(life.character);
      // If the placed character is missing or its kind has no field kind, kind is empty and equals
      // no field's kind, so the named object is refused.
      std::optional<FieldKind> kind = placed ? fieldKindFor(placed->kind) : std::nullopt;
      bool fits = std::any_of(fields->begin(), fields->end(),
                              [&](const FieldInfo& f) { return f.name == life.name && kind == f.kind; });
      if (!fits)
        throw LoadError((def->source.empty() ? where : def->source) + ": class " + excerpt(b.className) + " has no declared field of a fitting type for the named object '" +
                        excerpt(life.name) + "'");
    }
    // And a declared object field that nothing fills would stay null for good.
    for (const auto& f : *fields) {
      // Only clip, button and text fields must be filled; fields of any other kind are skipped.
      if (f.kind != FieldKind::Clip && f.kind != FieldKind::Button && f.kind != FieldKind::Text) continue;
      // Matches by name alone; whether the kinds fit was already checked in the loop above.
      bool named = std::any_of(def->timeline.lives.begin(), def->timeline.lives.end(),
                               [&](const Life& l) { return l.name == f.name; });
      if (!named)
        throw LoadError((def->source.empty() ? where : def->source) + ": class " + excerpt(b.className) + " declares the field '" +
                        f.name + "', which no object on its timeline is named");
    }
  }
}

}  // namespace player
