#pragma once
// Helpers for the movie's scripts.

#include <memory>
#include <string>

#include "player/object.h"

namespace player {

// A script that follows a null reference stops there, as the player's own
// null-reference error would stop it; the player reports it and goes on.
template <class T>
T& deref(const std::shared_ptr<T>& p, const char* what) {
  if (!p) throw ScriptError(std::string("null reference: ") + what);
  return *p;
}
template <class T>
T& deref(T* p, const char* what) {
  if (!p) throw ScriptError(std::string("null reference: ") + what);
  return *p;
}

}  // namespace player
