#include <chrono>

#include "player/player.h"
#include "player/render.h"

namespace player {

bool Player::loadSome(double budgetMs) {
  auto t0 = std::chrono::steady_clock::now();
  auto& files = movie_->files;
  while (loadCursor_ < files.size()) {
    if (holdLoading_) return false;
    const auto& f = files[loadCursor_];
    switch (f.kind) {
      case Movie::File::Font:
        loadFontFile(movie_->fonts.at(f.id), f.path);
        break;
      case Movie::File::Picture:
        loadPictureFile(movie_->pictures.at(f.id), f.path);
        break;
      case Movie::File::Sound:
        loadWav(movie_->sounds.at(f.id), f.path);
        break;
      case Movie::File::Drawing:
        loadDrawingFile(movie_->characters.at(f.id), f.path);
        break;
    }
    movie_->bytesLoaded += f.size;
    ++loadCursor_;
    markDisplayChanged();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms >= budgetMs) break;
  }
  return loadCursor_ >= files.size();
}

}  // namespace player
