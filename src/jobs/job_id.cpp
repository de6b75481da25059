#include "jobs/job_id.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/Random.h"

namespace qhv::jobs {

std::string new_job_id() {
  std::array<std::uint8_t, 16> b{};
  // The system's random source is always there on supported systems.
  if (!platform::fill_random(std::as_writable_bytes(std::span(b)))) std::abort();
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // variant 10
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0f];
  }
  return out;
}

}  // namespace qhv::jobs
