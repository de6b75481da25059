// Symbolic links for fixtures. Wine 8's CreateSymbolicLinkW makes none, so a test whose
// point needs a link skips there with kNoLinksReason instead of failing.
#pragma once

#include <filesystem>
#include <system_error>

namespace qhv::test {

inline constexpr const char* kNoLinksReason =
    "this system makes no symbolic links (Wine 8's CreateSymbolicLinkW makes none)";

// Makes `link` point at `target` (a folder link when the target is a folder); answers
// whether the link exists now.
inline bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    std::filesystem::create_directory_symlink(target, link, ec);
  } else {
    std::filesystem::create_symlink(target, link, ec);
  }
  return !ec;
}

}  // namespace qhv::test
