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
  enum class Type { Dword, String, ExpandString, MultiString, Other };

  Type type = Type::Other;
  std::uint32_t dword = 0;  // Type::Dword
  // Type::String / ExpandString / MultiString, as UTF-8 (ill-formed UTF-16 as U+FFFD), with
  // trailing NULs removed; environment references of an ExpandString are left unexpanded.
  // A MultiString's inner NULs, which end its strings, read as line feeds.
  std::string text;

  static RegistryValue of_dword(std::uint32_t v) { return {Type::Dword, v, {}}; }
  static RegistryValue of_string(std::string s) { return {Type::String, 0, std::move(s)}; }
  static RegistryValue of_expand_string(std::string s) { return {Type::ExpandString, 0, std::move(s)}; }
  // A REG_MULTI_SZ from its data as stored (each string NUL-terminated, one more NUL at the
  // end), decoded to UTF-8 but NULs kept.
  static RegistryValue of_multi_string_data(std::string_view data) {
    return {Type::MultiString, 0, multi_string_text(data)};
  }
  // A MultiString holding `strings`.
  static RegistryValue of_multi_string(const std::vector<std::string>& strings) {
    std::string data;
    for (const std::string& s : strings) (data += s) += '\0';
    data += '\0';
    return of_multi_string_data(data);
  }

  // Whether the value is text (String, ExpandString or MultiString); other types are not.
  bool is_text() const {
    return type == Type::String || type == Type::ExpandString || type == Type::MultiString;
  }

  // The text of multi-string data: trailing NULs removed, inner ones turned into line feeds.
  static std::string multi_string_text(std::string_view data) {
    while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
    std::string out(data);
    for (char& c : out) {
      if (c == '\0') c = '\n';
    }
    return out;
  }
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
  // with the system's reason when the key exists but cannot be listed. The listing always
  // ends: it is bounded by the key's subkey count, and a subkey whose name cannot be read
  // (or is not valid UTF-16) is left out rather than retried.
  virtual Result<std::vector<std::string>> subkeys(RegistryHive hive, std::string_view key_path,
                                                   RegistryView view = RegistryView::Native) const = 0;
};

// The machine's registry (Linux: an empty one).
std::unique_ptr<Registry> make_system_registry();

}  // namespace qhv::platform
