// The application's built-in description of itself: identity, its one window, the page it
// shows and the policy that page is served with. Nothing of it is read at run time.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "shell/asset_table.h"
#include "shell/window.h"

namespace qhv::app {

inline constexpr std::string_view kIdentifier = "com.qhv-cn.launcher";
inline constexpr std::string_view kProductName = "QHV-CN-Launcher";
inline constexpr std::string_view kWindowTitle = "QHV 中国镜像启动器";
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  bool operator==(const Version&) const = default;
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  std::string version;
  Version version_parts;
  std::vector<shell::WindowSpec> windows;
  std::span<const shell::Asset> assets;
  std::string content_security_policy;
  std::string dev_server_url;  // development builds only; the built program serves `assets`
};

// "major.minor.patch" with decimal numbers and nothing else.
Result<Version> parse_version(std::string_view text);

// Builds the context from the values fixed at build time; fails only if one of them does
// not parse, which a release build never ships.
Result<AppContext> generated_context();

}  // namespace qhv::app
