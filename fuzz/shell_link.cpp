// The shortcut reader on any bytes: a value or an error with a message, never a read past the end.
#include <cstddef>
#include <cstdint>
#include <span>

#include "detect/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto link = qhv::detect::parse_shell_link(std::span<const std::uint8_t>(data, size));
  if (!link && link.error().text().empty()) __builtin_trap();
  return 0;
}
