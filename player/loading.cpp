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

void Player::orderLoading() {
  if (loadOrdered_) return;
  loadOrdered_ = true;
  // What the first frame shows comes first, so the preloader is seen while
  // the rest arrives; otherwise the movie's order stands.
  auto need = firstFrameFiles(*movie_);
  const auto& files = movie_->files;
  std::vector<size_t> rest;
  loadOrder_.clear();
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    bool needed = need.count({f.kind, f.id}) ||
                  std::any_of(f.sharers.begin(), f.sharers.end(), [&](int id) { return need.count({f.kind, id}) > 0; });
    (needed ? loadOrder_ : rest).push_back(i);
  }
  firstFrameFiles_ = loadOrder_.size();
  loadOrder_.insert(loadOrder_.end(), rest.begin(), rest.end());
}

void Player::loadNext() {
  auto& f = movie_->files[loadOrder_[loadCursor_]];
  switch (f.kind) {
    case Movie::File::Font:
      loadFontFile(*movie_, f);
      break;
    case Movie::File::Picture:
      loadPictureFile(movie_->pictures.at(f.id), f);
      for (int id : f.sharers) movie_->pictures.at(id).native = movie_->pictures.at(f.id).native;
      break;
    case Movie::File::Sound:
      parseWav(movie_->sounds.at(f.id), readFile(f), f.path);
      break;
    case Movie::File::Drawing:
      loadDrawingFile(*movie_, movie_->characters.at(f.id), f);
      for (int id : f.sharers) movie_->characters.at(id).native = movie_->characters.at(f.id).native;
      break;
  }
  f.opened.reset();  // read: its descriptor closes once every name of it is
  movie_->bytesLoaded += f.size;
  ++loadCursor_;
  stage_->markChanged();
}

void Player::loadFirstFrame() {
  orderLoading();
  while (loadCursor_ < firstFrameFiles_ && !holdLoading_) loadNext();
}

bool Player::loadSome(double budgetMs) {
  orderLoading();
  auto t0 = std::chrono::steady_clock::now();
  while (loadCursor_ < loadOrder_.size()) {
    if (holdLoading_) return false;
    loadNext();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms >= budgetMs) break;
  }
  return loadCursor_ >= loadOrder_.size();
}

}  // namespace player
