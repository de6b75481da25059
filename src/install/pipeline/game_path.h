// Manifest paths inside a game folder. A manifest path is text from a server: it may use
// either separator, and it must stay below the game folder (is_safe_relative_path in
// core/paths.h decides that before any of these is used).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qhv::install {

// The game folder joined with a manifest path, one component at a time, so that a backslash
// separates on every host. Empty and "." components are dropped.
std::filesystem::path join_game_path(const std::filesystem::path& game_dir, std::string_view path);

// The path with every backslash turned into a slash, as the progress shows it.
std::string slash_path(std::string_view path);

}  // namespace qhv::install
