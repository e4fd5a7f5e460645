#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "player/player.h"
#include "player/render.h"

namespace player {

namespace {

using FileKey = std::pair<Movie::File::Kind, int>;

// The files behind what the main timeline's first frame shows: the characters
// placed there and all that they show on any of their own frames, since a
// clip placed there plays on while the main timeline waits.
std::set<FileKey> firstFrameFiles(const Movie& m) {
  std::set<FileKey> need;
  const CharacterDef* root = m.character(0);
  if (!root) return need;
  std::vector<int> todo;
  for (const auto& l : root->timeline.lives)
    if (l.from <= 1 && l.to >= 1) todo.push_back(l.character);
  if (auto it = root->timeline.sounds.find(1); it != root->timeline.sounds.end())
    for (const auto& s : it->second) need.insert({Movie::File::Sound, s.sound});
  std::set<int> seen;
  while (!todo.empty()) {
    int id = todo.back();
    todo.pop_back();
    const CharacterDef* c = m.character(id);
    if (!c || !seen.insert(id).second) continue;
    switch (c->kind) {
      case CharKind::Drawing:
        need.insert({Movie::File::Drawing, id});
        break;
      case CharKind::Bitmap:
        need.insert({Movie::File::Picture, c->picture});
        break;
      case CharKind::Text:
        need.insert({Movie::File::Font, c->style.font});
        break;
      case CharKind::Button:
        for (const auto& r : c->records) todo.push_back(r.character);
        break;
      case CharKind::Clip:
        for (const auto& l : c->timeline.lives) todo.push_back(l.character);
        for (const auto& [frame, starts] : c->timeline.sounds)
          for (const auto& s : starts) need.insert({Movie::File::Sound, s.sound});
        break;
      case CharKind::Rect:
        break;
    }
  }
  return need;
}

}  // namespace

void Movie::orderLoading() {
  if (loading.ordered) return;
  loading.ordered = true;
  // What the first frame shows comes first, so the preloader is seen while
  // the rest arrives; otherwise the movie's order stands.
  auto need = firstFrameFiles(*this);
  std::vector<size_t> rest;
  loading.order.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    bool needed = need.count({f.kind, f.id}) ||
                  std::any_of(f.sharers.begin(), f.sharers.end(), [&](int id) { return need.count({f.kind, id}) > 0; });
    (needed ? loading.order : rest).push_back(i);
  }
  loading.firstFrame = loading.order.size();
  loading.order.insert(loading.order.end(), rest.begin(), rest.end());
}

void Movie::loadNextFile() {
  auto& f = files[loading.order[loading.next]];
  switch (f.kind) {
    case File::Font:
      loadFontFile(*this, f);
      break;
    case File::Picture:
      loadPictureFile(*this, pictures.at(f.id), f);
      for (int id : f.sharers) pictures.at(id).native = pictures.at(f.id).native;
      break;
    case File::Sound:
      parseWav(sounds.at(f.id), readFile(f), f.path);
      break;
    case File::Drawing:
      loadDrawingFile(*this, characters.at(f.id), f);
      for (int id : f.sharers) characters.at(id).native = characters.at(f.id).native;
      break;
  }
  f.opened.reset();  // read: its descriptor closes once every name of it is
  bytesLoaded += f.size;
  ++loading.next;
}

void Movie::loadFirstFrameFiles() {
  orderLoading();
  while (loading.next < loading.firstFrame) loadNextFile();
}

bool Movie::loadFiles(double budgetMs) {
  orderLoading();
  auto t0 = std::chrono::steady_clock::now();
  while (loading.next < loading.order.size()) {
    loadNextFile();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms >= budgetMs) break;
  }
  return filesLoaded();
}

bool Movie::filesLoaded() const { return loading.ordered ? loading.next >= loading.order.size() : files.empty(); }

// ---- the player's side --------------------------------------------------------

void Player::loadFirstFrame() {
  if (!holdLoading_) movie_->loadFirstFrameFiles();
  noteLoading();
}

bool Player::loadSome(double budgetMs) {
  bool done = holdLoading_ ? movie_->filesLoaded() : movie_->loadFiles(budgetMs);
  noteLoading();
  return done;
}

void Player::loadAll() {
  while (!holdLoading_ && !loadSome(1e9)) {
  }
}

void Player::noteLoading() {
  if (movie_->loading.next == loadSeen_) return;
  loadSeen_ = movie_->loading.next;
  // A file loaded may show anything, and be hit anywhere.
  ++stage_->version_;
  ++stage_->hitVersion_;
}

}  // namespace player
