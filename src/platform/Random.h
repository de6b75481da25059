// The system's cryptographic random source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/error.h"

namespace qhv::platform {

// Fills `out` with random bytes fit for keys and identifiers.
Status fill_random(std::span<std::byte> out);

// A version-4 UUID: 16 bytes from fill_random with the version and variant bits set.
using Uuid = std::array<std::uint8_t, 16>;
Result<Uuid> random_uuid_v4();

// Lower-case hexadecimal: 8-4-4-4-12 with hyphens, or 32 digits without.
enum class UuidForm : std::uint8_t { Hyphenated, Plain };
std::string uuid_text(const Uuid& uuid, UuidForm form);

}  // namespace qhv::platform
