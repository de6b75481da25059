// One page/host request message through the request reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/page_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = qhv::shell::parse_page_request(text);
  // An accepted request's arguments are also searched and converted whole, so that code runs on
  // fuzzed values too; a refusal simply ends the run.
  if (request) {
    (void)request->args.find_last("settings");
    (void)qhv::json::to_any(request->args);
  }
  return 0;
}
