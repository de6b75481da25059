// The system's cryptographic random source.
#pragma once

#include <cstddef>
#include <span>

#include "core/error.h"

namespace qhv::platform {

// Fills `out` with random bytes fit for keys and identifiers.
Status fill_random(std::span<std::byte> out);

}  // namespace qhv::platform
