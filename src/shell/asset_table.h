// The page's files, built into the executable (generated from the page's build output).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace qhv::shell {

struct Asset {
  std::string_view path;       // "/index.html", "/assets/index-....js"
  std::string_view mime_type;  // "text/html; charset=utf-8" ...
  std::span<const unsigned char> bytes;
};

// Every embedded file (defined by the generated source).
std::span<const Asset> embedded_assets();

// The file at exactly `path`, or null.
const Asset* find_asset(std::span<const Asset> assets, std::string_view path);

}  // namespace qhv::shell
