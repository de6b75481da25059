// A fresh folder for one test, removed with everything in it when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace qhv::test {

// A folder in memory where the system has one (/dev/shm), else the temporary folder: for
// tests whose many flushes to the device would only slow them down.
inline std::filesystem::path fast_temp_base() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

class TempDir {
 public:
  // A random name below the temporary folder; create_directory fails on a name already
  // taken, so two tests never share a folder.
  TempDir() : TempDir(std::filesystem::temp_directory_path()) {}
  // The same below `base`.
  explicit TempDir(const std::filesystem::path& base) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "qhv-test-";
      for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
      std::error_code ec;
      if (std::filesystem::create_directory(base / name, ec)) {
        path_ = base / name;
        // Private to its owner, as mkdtemp makes it (checks of folder modes rely on it).
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        return;
      }
    }
    std::abort();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qhv::test
