#pragma once
// The loaders read files by path: each input goes to one scratch file of
// this process, rewritten every time.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline const std::string& scratchPath(const char* suffix) {
  static const std::string path = [suffix] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/quelmoria-fuzz-" + std::to_string(getpid()) + suffix;
  }();
  return path;
}

inline const std::string& writeScratch(const uint8_t* data, size_t size, const char* suffix) {
  const std::string& path = scratchPath(suffix);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

// Removes the scratch file when the fuzzer exits normally.
struct ScratchCleanup {
  // Naming the path here makes it outlive this object.
  explicit ScratchCleanup(const char* s) : suffix(s) { scratchPath(suffix); }
  const char* suffix;
  ~ScratchCleanup() { std::remove(scratchPath(suffix).c_str()); }
};

}  // namespace fuzz
