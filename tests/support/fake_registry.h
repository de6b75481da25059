// An in-memory registry for tests. Key paths and value names compare without regard to
// ASCII case, as the Windows registry's do.
#pragma once

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>
#include <string>
#include <tuple>

#include "platform/Registry.h"

namespace qhv::test {

// Holds registry values and keys in maps that a test fills through set() and deny() and the code
// under test reads through the platform interface. set() stores a value and links its key to each
// ancestor, which is what subkeys() lists from. Both reads look at the denied keys first, so a
// denial wins over stored data. Hive and view are part of each map key, so a value set in one view
// is not found through another.
class FakeRegistry final : public platform::Registry {
 public:
  void set(platform::RegistryHive hive, std::string_view key_path, std::string_view name,
           platform::RegistryValue value, platform::RegistryView view = platform::RegistryView::Native) {
    values_[{hive, view, fold(key_path), fold(name)}] = std::move(value);
    auto key = fold(key_path);
    keys_[{hive, view, key}];
    // Every ancestor key exists too, and knows its child.
    for (auto slash = key.rfind('\\'); slash != std::string::npos; slash = key.rfind('\\')) {
      auto parent = key.substr(0, slash);
      // Setting a value in Software\Foo\Bar first cuts at offset 12 and gives software\foo the
      // child Bar, then cuts at 8 and gives software the child Foo. Lookups use the folded path,
      // while the child keeps the caller's spelling.
      keys_[{hive, view, parent}].emplace(original_child(key_path, slash));
      key = parent;
      // Shortened in step with `key`, so that the next offset found in the one also fits the
      // other.
      key_path = key_path.substr(0, slash);
    }
  }

  // Makes every read below `key_path` fail with `error`, as a key without read access does.
  void deny(platform::RegistryHive hive, std::string_view key_path, LauncherError error,
            platform::RegistryView view = platform::RegistryView::Native) {
    // A second denial of the same key replaces the first error.
    denied_.insert_or_assign({hive, view, fold(key_path)}, std::move(error));
  }

  Result<std::optional<platform::RegistryValue>> read_value(
      platform::RegistryHive hive, std::string_view key_path, std::string_view name,
      platform::RegistryView view = platform::RegistryView::Native) const override {
    if (auto it = denied_.find({hive, view, fold(key_path)}); it != denied_.end()) return fail(it->second);
    auto it = values_.find({hive, view, fold(key_path), fold(name)});
    // A missing key or value is a success without a value; only a denial is an error.
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

  Result<std::vector<std::string>> subkeys(platform::RegistryHive hive, std::string_view key_path,
                                           platform::RegistryView view = platform::RegistryView::Native) const override {
    if (auto it = denied_.find({hive, view, fold(key_path)}); it != denied_.end()) return fail(it->second);
    auto it = keys_.find({hive, view, fold(key_path)});
    if (it == keys_.end()) return std::vector<std::string>{};
    // Names come in the set's sorted order, not the order they were added.
    return std::vector<std::string>(it->second.begin(), it->second.end());
  }

 private:
  // Replaces byte for byte and so keeps the length, which set() relies on when it uses offsets
  // from the folded path in the original.
  static std::string fold(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
  }
  static std::string original_child(std::string_view key_path, std::size_t slash) {
    auto rest = key_path.substr(slash + 1);
    return std::string(rest.substr(0, rest.find('\\')));
  }

  using ValueKey = std::tuple<platform::RegistryHive, platform::RegistryView, std::string, std::string>;
  using KeyKey = std::tuple<platform::RegistryHive, platform::RegistryView, std::string>;
  std::map<ValueKey, platform::RegistryValue> values_;
  std::map<KeyKey, std::set<std::string>> keys_;
  std::map<KeyKey, LauncherError> denied_;
};

}  // namespace qhv::test
