/*
 * Renders a found installation as a JSON object, its source as a fixed name and a missing channel
 * or version as null.
 */
#include "detect/existing_install.h"

namespace qhv::detect {

std::string_view install_source_name(InstallSource source) {
  switch (source) {
    case InstallSource::Shortcut: return "shortcut";
    case InstallSource::Registry: return "registry";
    case InstallSource::LibraryScan: return "library_scan";
  }
  // Reached only by a value outside the enumerators. As the switch has no default, compilers can
  // warn when one is added.
  return "library_scan";
}

nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& out, const ExistingInstall& install) {
  out = nlohmann::ordered_json::object();
  out["source"] = install_source_name(install.source);
  out["path"] = install.path;
  out["channel"] = text_or_null(install.channel);
  out["version"] = text_or_null(install.version);
  out["has_game"] = install.has_game;
}

}  // namespace qhv::detect
