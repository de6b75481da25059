// The offline package a player imports.
#pragma once

#include <cstdint>
#include <string>

#include "core/json_read.h"

namespace qhv::offline {

// {"type": "directory" | "zip", "path": text}.
struct OfflineSource {
  enum class Type : std::uint8_t { Directory, Zip };
  Type type = Type::Directory;
  std::string path;

  bool operator==(const OfflineSource&) const = default;
};

json::Read<OfflineSource> read_offline_source(const json::Value& v);

}  // namespace qhv::offline
