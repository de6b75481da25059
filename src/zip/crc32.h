// CRC-32 of zip entries (the reflected 0xEDB88320 polynomial, as zlib's crc32).
#pragma once

#include <cstdint>
#include <span>

namespace qhv::zip {

// Continues `crc` (0 for the first bytes) over `bytes` and answers the new value, exactly as
// zlib's crc32_z would. Uses carry-less multiplication where the processor has it.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace qhv::zip
