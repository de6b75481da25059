// A reader of Windows shortcut files (.lnk) that takes out the two strings detection needs.
// The bytes come from outside: every size is checked against the end, and the errors are
// texts of our own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/error.h"

namespace qhv::detect {

struct ShellLink {
  std::optional<std::string> relative_path;  // RELATIVE_PATH, when the shortcut has one
  std::optional<std::string> working_dir;    // WORKING_DIR, when it has one (may be empty)

  bool operator==(const ShellLink&) const = default;
};

// Larger shortcut files are refused unread.
inline constexpr std::uint64_t kMaxShellLinkBytes = 1024 * 1024;

// The strings of a shortcut's bytes. Unicode strings are UTF-16LE (unpaired surrogates read
// as U+FFFD); others are taken byte by byte, ASCII kept and every other byte as U+FFFD,
// since the code page they were written in is not known. A refusal is kind other, its text
// the reason.
Result<ShellLink> parse_shell_link(std::span<const std::uint8_t> bytes);

// The shortcut file at `path`; a file that cannot be read is the file's own I/O error.
Result<ShellLink> read_shell_link(const std::filesystem::path& path);

}  // namespace qhv::detect
