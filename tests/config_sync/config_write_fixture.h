// One configuration write over two editions (a file replaced, one created, one removed), as
// the kill tests and their child program both lay it out.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config_sync/writer.h"

namespace qhv::test::config_write {

namespace fs = std::filesystem;

inline fs::path vorn_settings(const fs::path& root) { return root / "Vorn" / "local" / "settings.cfg"; }
inline fs::path vorn_profile(const fs::path& root) { return root / "Vorn" / "profile" / "profile.cfg"; }
inline fs::path qv_settings(const fs::path& root) { return root / "Vorn_fnf" / "local" / "settings.cfg"; }
inline fs::path qv_profile(const fs::path& root) { return root / "Vorn_fnf" / "profile" / "profile.cfg"; }

// The files before the write, and after it.
inline std::map<fs::path, std::string> old_files(const fs::path& root) {
  return {{vorn_settings(root), "cl_fovScale \"1.0\"\r\n"},
          {qv_settings(root), "mouse_sensitivity \"1\"\n"},
          {qv_profile(root), "cl_fovScale \"0.9\"\n"}};
}
inline std::map<fs::path, std::string> new_files(const fs::path& root) {
  return {{vorn_settings(root), "cl_fovScale \"1.2\"\r\n"},
          {vorn_profile(root), "mouse_sensitivity \"2.5\"\n"},
          {qv_settings(root), "mouse_sensitivity \"2.5\"\n"}};
}

inline std::vector<config_sync::ConfigFileWrite> writes(const fs::path& root) {
  const auto after = new_files(root);
  return {{vorn_settings(root), after.at(vorn_settings(root))},
          {vorn_profile(root), after.at(vorn_profile(root))},
          {qv_settings(root), after.at(qv_settings(root))},
          {qv_profile(root), std::nullopt}};
}

}  // namespace qhv::test::config_write
