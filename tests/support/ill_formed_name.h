// A file name with no exact UTF-8 form, in the form this system's names can take it.
#pragma once

#include <filesystem>
#include <string>
#include <type_traits>

namespace qhv::test {

// One path component that no UTF-8 text names exactly: bytes that are not UTF-8 where names
// are bytes (Linux), an unpaired surrogate where they are UTF-16 (Windows).
inline std::filesystem::path ill_formed_name() {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
    return std::filesystem::path(std::string("\xC3("));
  } else {
    return std::filesystem::path(std::wstring(1, static_cast<wchar_t>(0xD800)));
  }
}

}  // namespace qhv::test
