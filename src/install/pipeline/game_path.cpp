/*
 * Turns manifest paths, with either slash as separator, into native paths under the game folder or
 * into forward-slash text.
 */
#include "install/pipeline/game_path.h"

#include "core/paths.h"

namespace qhv::install {

namespace {

template <class Fn>
void for_each_component(std::string_view path, Fn fn) {
  std::size_t start = 0;
  // An empty path or a trailing separator still yields one empty part, which join_game_path drops.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    fn(path.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::filesystem::path join_game_path(const std::filesystem::path& game_dir, std::string_view path) {
  std::filesystem::path out = game_dir;
  for_each_component(path, [&](std::string_view part) {
    // For example, `a\.\b//c` appends only a, b and c.
    if (!part.empty() && part != ".") out /= path_from_utf8(part);
  });
  return out;
}

std::string slash_path(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace qhv::install
