/*
 * Makes random version 4 UUIDs and writes them as lowercase hex text, with or without hyphens.
 */
#include "platform/Random.h"

namespace qhv::platform {

Result<Uuid> random_uuid_v4() {
  Uuid b{};
  QHV_TRY(fill_random(std::as_writable_bytes(std::span(b))));
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // variant 10
  return b;
}

std::string uuid_text(const Uuid& uuid, UuidForm form) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, giving groups of 8, 4, 4, 4 and 12 digits.
    if (form == UuidForm::Hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += kHex[uuid[i] >> 4];
    out += kHex[uuid[i] & 0x0f];
  }
  return out;
}

}  // namespace qhv::platform
