// Randomness on Linux: the kernel's random source, which never runs dry once booted.
#include <sys/random.h>

#include <cerrno>

#include "platform/Random.h"

namespace qhv::platform {

Status fill_random(std::span<std::byte> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(LauncherError::io_errno(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace qhv::platform
