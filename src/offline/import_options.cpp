/*
 * Does the arithmetic behind the progress events: whole bytes per second, seconds left at that
 * speed, and whether the next event is due.
 */
#include "offline/import_options.h"

#include <cmath>
#include <limits>

namespace qhv::offline {

std::uint64_t average_speed(std::uint64_t bytes, double elapsed_seconds) {
  if (!(elapsed_seconds > 0)) return 0;
  const double speed = static_cast<double>(bytes) / elapsed_seconds;
  if (!(speed > 0)) return 0;
  // 2^64 as a double; anything at or above it saturates.
  constexpr double kLimit = 18446744073709551616.0;
  if (speed >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(speed);
}

std::uint64_t eta_seconds(std::uint64_t done, std::uint64_t total, std::uint64_t speed) {
  if (speed == 0) return 0;
  // The comparison keeps the unsigned subtraction from wrapping; 10 bytes left at speed 4 give 2
  // seconds.
  return (done >= total ? 0 : total - done) / speed;
}

bool period_passed(std::chrono::steady_clock::duration since_last, std::chrono::milliseconds period) {
  // 500.9 ms truncates to 500 and does not pass a 500 ms period; 501 ms does.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_last) > period;
}

}  // namespace qhv::offline
