// What detection reports: one found installation of the game.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qhv::detect {

// Where a record was found.
enum class InstallSource { Shortcut, Registry, LibraryScan };
std::string_view install_source_name(InstallSource source);  // "shortcut", "registry", "library_scan"

struct ExistingInstall {
  InstallSource source = InstallSource::LibraryScan;
  std::string path;                    // forward slashes
  std::optional<std::string> channel;  // the channel folder's name
  std::optional<std::string> version;  // the uninstall entry's version
  bool has_game = false;               // the folder holds qvgame.exe as a regular file

  bool operator==(const ExistingInstall&) const = default;
};

// A text, or JSON null for none.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text);

// {"source","path","channel","version","has_game"}
void to_json(nlohmann::ordered_json& out, const ExistingInstall& install);

}  // namespace qhv::detect
