#pragma once
// A scratch folder for the files that tests and fuzz targets hand to readers
// by path: made fresh under the temporary folder (TMPDIR), removed with all
// it holds.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace scratch {

class Dir {
 public:
  explicit Dir(const std::string& label = "quelmoria") {
    std::string name = (std::filesystem::temp_directory_path() / (label + "-XXXXXX")).string();
    if (!mkdtemp(name.data())) throw std::runtime_error("cannot make a scratch folder for " + label);
    path_ = name;
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  // Writes the bytes to `rel` inside the folder, making folders on the way,
  // and gives the file's path.
  std::string write(const std::string& rel, const std::string& bytes) const {
    return write(rel, bytes.data(), bytes.size());
  }
  std::string write(const std::string& rel, const void* data, size_t size) const {
    std::filesystem::path p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out.flush()) throw std::runtime_error(p.string() + ": cannot be written");
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace scratch
