// Bounds for the zip targets, so that a small input that declares gigabytes of data costs
// the fuzzer one pass over a few MiB instead of a time-out.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "zip/zip.h"

namespace qhv::fuzz {

inline constexpr std::size_t kMaxEntries = 64;
inline constexpr std::uint64_t kMaxOutput = 1024 * 1024;

// Reads the entry's data until its end, an error, or the output budget is spent.
template <class Reader>
void drain(Reader& reader, std::uint64_t& budget) {
  std::vector<std::uint8_t> buffer(64 * 1024);
  while (budget > 0) {
    auto n = reader.read(buffer);
    if (!n || *n == 0) return;
    if (*n > buffer.size()) __builtin_trap();  // more than asked for
    budget -= std::min<std::uint64_t>(budget, *n);
  }
}

inline void check_name(const zip::ZipEntry& entry) {
  auto path = entry.safe_path();
  if (path && (path->is_absolute() || path->has_root_path())) __builtin_trap();
}

}  // namespace qhv::fuzz
