#include <string>
#include <string_view>

#include <fmt/format.h>

#include "platform/Spawner.h"

namespace qhv::platform {

// An argument survives CommandLineToArgvW when it is quoted if it is empty or holds a blank
// or a quote, backslashes before a quote (or before the closing quote) are doubled, and
// quotes are escaped.
std::string quote_windows_argument(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
      out += '"';
    } else {
      out.append(backslashes, '\\');
      out += c;
    }
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::optional<LauncherError> refuse_unpassable_argument(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].find('\0') != std::string::npos) {
      return LauncherError::invalid_path(fmt::format("argument {} holds a NUL character", i + 1));
    }
  }
  return std::nullopt;
}

// The first word ends at the first blank outside quotes and its quotes cannot be escaped, so
// the program is quoted whole and may not hold a quote itself.
Result<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  if (program.find('\0') != std::string_view::npos || program.find('"') != std::string_view::npos) {
    return fail(LauncherError::invalid_path("the program path cannot be written on a command line"));
  }
  if (auto refused = refuse_unpassable_argument(args)) return fail(std::move(*refused));
  std::string line;
  if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
    line = fmt::format("\"{}\"", program);
  } else {
    line = std::string(program);
  }
  for (const auto& arg : args) {
    line += ' ';
    line += quote_windows_argument(arg);
  }
  return line;
}

}  // namespace qhv::platform
