#include "shell/allow_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "commands/command_table.h"

namespace qhv::shell {

namespace {

constexpr std::array<std::string_view, 2> kShellOperations = {kOpenDialogOp, kMessageOp};

}  // namespace

std::span<const std::string_view> page_shell_operations() {
  return kShellOperations;
}

bool page_may_call(std::string_view name) {
  return commands::find_command(commands::command_table(), name) != nullptr ||
         std::ranges::find(kShellOperations, name) != kShellOperations.end();
}

bool is_own_page_url(std::string_view url) {
  // "qhv://main" followed by nothing or by the start of a path, query or fragment; a
  // longer host ("qhv://main.evil") or user information ("qhv://main@x") is another origin.
  const std::string prefix = fmt::format("{}://{}", kPageScheme, kPageHost);
  if (!url.starts_with(prefix)) return false;
  std::string_view rest = url.substr(prefix.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed", name);
}

}  // namespace qhv::shell
