#include "platform/side_file.h"

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "platform/Random.h"

namespace qhv::platform {
namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 8;

bool is_random_char(char c) { return kAlphabet.find(c) != std::string_view::npos; }

// Random bytes for the next names, drawn from the system many names at a time: a job that
// writes thousands of files makes one call to the random source for every 64 of them.
struct RandomStore {
  std::array<std::byte, 64 * kRandomLength> bytes{};
  std::size_t used = bytes.size();

  Result<std::span<const std::byte, kRandomLength>> next() {
    if (used == bytes.size()) {
      if (auto filled = fill_random(bytes); !filled) return fail(std::move(filled).error());
      used = 0;
    }
    const std::span<const std::byte, kRandomLength> out(bytes.data() + used, kRandomLength);
    used += kRandomLength;
    return out;
  }
};

}  // namespace

Result<std::filesystem::path> side_file_for(const std::filesystem::path& final_path) {
  thread_local RandomStore store;
  QHV_TRY_ASSIGN(const auto random, store.next());
  std::string name = ".";
  name += final_path.filename().string();
  name += '.';
  for (std::byte r : random) name += kAlphabet[std::to_integer<unsigned>(r) % kAlphabet.size()];
  name += kSideFileSuffix;
  return final_path.parent_path() / name;
}

bool is_side_file_name(std::string_view file_name) {
  // "." + at least one character of the final name + "." + random part + suffix.
  constexpr std::size_t kShortest = 1 + 1 + 1 + kRandomLength + kSideFileSuffix.size();
  if (file_name.size() < kShortest || file_name.front() != '.' || !file_name.ends_with(kSideFileSuffix)) {
    return false;
  }
  const std::string_view stem = file_name.substr(0, file_name.size() - kSideFileSuffix.size());
  const std::string_view random = stem.substr(stem.size() - kRandomLength);
  for (char c : random) {
    if (!is_random_char(c)) return false;
  }
  return stem[stem.size() - kRandomLength - 1] == '.';
}

}  // namespace qhv::platform
