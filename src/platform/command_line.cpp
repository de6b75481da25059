#include <string>
#include <string_view>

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

}  // namespace qhv::platform
