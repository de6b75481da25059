// A host's input: lines split under a small cap (so that the fuzzer reaches it), each line
// read as a request.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "shell/page_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::size_t total = 0;
  while (auto line = qhv::shell::read_request_line(in, 1024)) {
    total += line->size + 1;
    if (line->oversized) {
      if (!line->text.empty() || line->size <= 1024) __builtin_trap();
      continue;
    }
    if (line->text.size() != line->size) __builtin_trap();
    (void)qhv::shell::parse_page_request(line->text);
  }
  // Every byte belongs to a line or ends one; only a last line may lack its line feed.
  if (total < size || total > size + 1) __builtin_trap();
  return 0;
}
