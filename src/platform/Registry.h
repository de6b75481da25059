// Read-only access to the Windows registry. Off Windows there is no registry: the stand-in
// answers every key as missing, and tests use the in-memory fake of tests/support.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qhv::platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// Which view of the 64-bit registry to read (the 32-bit programs' keys live apart).
enum class RegistryView { Native, Wow32, Wow64 };

struct RegistryValue {
  enum class Type { Dword, String, ExpandString, Other };

  Type type = Type::Other;
  std::uint32_t dword = 0;  // Type::Dword
  std::string text;         // Type::String / ExpandString, as UTF-8

  static RegistryValue of_dword(std::uint32_t v) { return {Type::Dword, v, {}}; }
  static RegistryValue of_string(std::string s) { return {Type::String, 0, std::move(s)}; }
};

class Registry {
 public:
  virtual ~Registry() = default;

  // The named value under `key_path` (backslash-separated, below the hive), or none when the
  // key or the value does not exist. An empty name reads the default value. Fails with the
  // system's reason when the key or the value exists but cannot be read.
  virtual Result<std::optional<RegistryValue>> read_value(
      RegistryHive hive, std::string_view key_path, std::string_view name,
      RegistryView view = RegistryView::Native) const = 0;

  // Names of the direct subkeys of `key_path`; empty when the key does not exist. Fails
  // with the system's reason when the key exists but cannot be listed.
  virtual Result<std::vector<std::string>> subkeys(RegistryHive hive, std::string_view key_path,
                                                   RegistryView view = RegistryView::Native) const = 0;
};

// The machine's registry (Linux: an empty one).
std::unique_ptr<Registry> make_system_registry();

}  // namespace qhv::platform
