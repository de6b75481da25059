// The registry on Windows, read only: RegGetValueW and RegEnumKeyExW with KEY_READ in the
// view asked for. Texts are decoded here whatever their length or terminator.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Registry.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

bool is_absent(LSTATUS status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

HKEY root_of(RegistryHive hive) { return hive == RegistryHive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }

REGSAM view_flag(RegistryView view) {
  switch (view) {
    case RegistryView::Native: return 0;
    case RegistryView::Wow32: return KEY_WOW64_32KEY;
    case RegistryView::Wow64: return KEY_WOW64_64KEY;
  }
  return 0;
}

class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Opens the key; none when it does not exist.
Result<bool> open_key(Key& key, RegistryHive hive, std::string_view path, RegistryView view) {
  if (path.find('\0') != std::string_view::npos) return false;
  const LSTATUS status =
      ::RegOpenKeyExW(root_of(hive), win::widen(path).c_str(), 0, KEY_READ | view_flag(view), key.out());
  if (is_absent(status)) return false;
  if (status != ERROR_SUCCESS) return fail(win::win32_error(static_cast<DWORD>(status)));
  return true;
}

// The UTF-16 text of string data, whose byte count may be odd and whose NUL may be missing.
std::wstring_view utf16_of(const std::vector<BYTE>& data) {
  return {reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t)};
}

std::string text_without_trailing_nuls(std::wstring_view text) {
  while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
  return win::narrow(text);
}

class Win32Registry final : public Registry {
 public:
  Result<std::optional<RegistryValue>> read_value(RegistryHive hive, std::string_view key_path,
                                                  std::string_view name,
                                                  RegistryView view) const override {
    Key key;
    QHV_TRY_ASSIGN(bool found, open_key(key, hive, key_path, view));
    if (!found || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::wstring value_name = win::widen(name);
    // RRF_NOEXPAND: an EXPAND_SZ comes back as stored, its references unexpanded.
    const DWORD flags = RRF_RT_ANY | RRF_NOEXPAND;
    std::vector<BYTE> data(256);
    DWORD type = REG_NONE;
    for (;;) {
      DWORD size = static_cast<DWORD>(data.size());
      const LSTATUS status =
          ::RegGetValueW(key.get(), nullptr, value_name.c_str(), flags, &type, data.data(), &size);
      if (is_absent(status)) return std::nullopt;
      if (status == ERROR_MORE_DATA) {
        // The value may grow between two calls: ask again with the size it has now.
        data.resize(std::max<std::size_t>(size, data.size() * 2) + sizeof(wchar_t));
        continue;
      }
      if (status != ERROR_SUCCESS) return fail(win::win32_error(static_cast<DWORD>(status)));
      data.resize(size);
      break;
    }
    switch (type) {
      case REG_DWORD: {
        if (data.size() != sizeof(DWORD)) return std::optional(RegistryValue{});
        DWORD v = 0;
        std::memcpy(&v, data.data(), sizeof v);
        return std::optional(RegistryValue::of_dword(v));
      }
      case REG_SZ: return std::optional(RegistryValue::of_string(text_without_trailing_nuls(utf16_of(data))));
      case REG_EXPAND_SZ:
        return std::optional(RegistryValue::of_expand_string(text_without_trailing_nuls(utf16_of(data))));
      case REG_MULTI_SZ: return std::optional(RegistryValue::of_multi_string_data(win::narrow(utf16_of(data))));
      default: return std::optional(RegistryValue{});
    }
  }

  Result<std::vector<std::string>> subkeys(RegistryHive hive, std::string_view key_path,
                                           RegistryView view) const override {
    Key key;
    QHV_TRY_ASSIGN(bool found, open_key(key, hive, key_path, view));
    std::vector<std::string> out;
    if (!found) return out;
    DWORD count = 0;
    DWORD longest = 0;
    LSTATUS status = ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return fail(win::win32_error(static_cast<DWORD>(status)));
    // Key names are at most 255 characters; the buffer leaves room for that whatever the
    // count said, so a key renamed meanwhile is still read.
    std::wstring name(std::max<DWORD>(longest, 255) + 1, L'\0');
    for (DWORD i = 0; i < count; ++i) {
      DWORD length = static_cast<DWORD>(name.size());
      status = ::RegEnumKeyExW(key.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) continue;
      if (auto text = win::narrow_exact(std::wstring_view(name.data(), length))) out.push_back(std::move(*text));
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<Registry> make_system_registry() { return std::make_unique<Win32Registry>(); }

}  // namespace qhv::platform
