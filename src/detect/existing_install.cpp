#include "detect/existing_install.h"

namespace qhv::detect {

std::string_view install_source_name(InstallSource source) {
  switch (source) {
    case InstallSource::Shortcut: return "shortcut";
    case InstallSource::Registry: return "registry";
    case InstallSource::LibraryScan: return "library_scan";
  }
  return "library_scan";
}

void to_json(nlohmann::ordered_json& out, const ExistingInstall& install) {
  auto optional_text = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  out = nlohmann::ordered_json::object();
  out["source"] = install_source_name(install.source);
  out["path"] = install.path;
  out["channel"] = optional_text(install.channel);
  out["version"] = optional_text(install.version);
  out["has_game"] = install.has_game;
}

}  // namespace qhv::detect
