// The byte pattern of generated bodies, shared by the server that sends it and the tests
// that compare what arrived with LoopbackServer::pattern.
#pragma once

#include <cstddef>
#include <string>

namespace qhv::test {

// Generated bodies repeat a table whose length is not a power of two, so a piece that
// lands in the wrong place shows; serving them is a copy from the table.
inline constexpr std::size_t kPatternPeriod = (1u << 20) + 7;

const std::string& pattern_table();

}  // namespace qhv::test
