// The strict JSON reader on any bytes: parsing, and the typed readers and the generic value
// on whatever it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json_read.h"

namespace {

void walk(const qhv::json::Value& v) {
  (void)qhv::json::describe(v);
  (void)qhv::json::read_u16(v);
  (void)qhv::json::read_i64(v);
  (void)qhv::json::read_f64(v);
  (void)qhv::json::read_string(v);
  for (const auto& item : v.items) walk(item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = qhv::json::parse(text);
  if (!doc) return 0;
  walk(*doc);
  qhv::json::Value copy = *doc;
  (void)qhv::json::to_any(copy).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return 0;
}
