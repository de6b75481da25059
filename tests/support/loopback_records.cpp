// The parts of the loopback server that both systems share: the request log's header look-up
// and the pattern of generated bodies.
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "support/loopback_pattern.h"
#include "support/loopback_server.h"

namespace qhv::test {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string RequestRecord::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequal(key, name)) return value;
  }
  return {};
}

const std::string& pattern_table() {
  static const std::string table = [] {
    std::string t(kPatternPeriod, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : t) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xff);
    }
    return t;
  }();
  return table;
}

char LoopbackServer::pattern_byte(std::size_t offset) { return pattern_table()[offset % kPatternPeriod]; }

std::string LoopbackServer::pattern(std::size_t size) {
  std::string out;
  out.reserve(size);
  const auto& table = pattern_table();
  while (out.size() < size) out.append(table, 0, std::min(table.size(), size - out.size()));
  return out;
}

}  // namespace qhv::test
