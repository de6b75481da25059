// Randomness on Windows: the system's preferred generator through CNG.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/Random.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

// Fills the span front to back in pieces of at most 2^30 bytes, as the generator takes a 32-bit
// length: 2.5 GiB needs three calls. An empty span succeeds at once; a failure leaves earlier
// pieces filled.
Status fill_random(std::span<std::byte> out) {
  while (!out.empty()) {
    const auto n = static_cast<ULONG>(std::min<std::size_t>(out.size(), 1u << 30));
    const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), n,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail(LauncherError::io_hresult(static_cast<std::int32_t>(status)));
    out = out.subspan(n);
  }
  return {};
}

}  // namespace qhv::platform
