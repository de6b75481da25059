/*
 * Prepares server text for messages and completes version texts; the two functions share no state.
 */
#include "install/server/server_text.h"

#include "core/unicode.h"

namespace qhv::install {

std::string shown_server_text(std::string_view text) {
  std::size_t cut = text.size();
  if (cut > kShownServerTextBytes) {
    // Steps back over UTF-8 continuation bytes: a three-byte character starting at byte 1023 moves
    // the cut from 1024 to 1023.
    cut = kShownServerTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string out(text.substr(0, cut));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  if (cut < text.size()) out += "…";
  return out;
}

std::string complete_version(std::string_view version, std::string_view reference) {
  if (version.find('-') != std::string_view::npos) return std::string(version);
  std::size_t dash = reference.find('-');
  if (dash == std::string_view::npos) return std::string(version);
  // "1.2" with reference "1.3-rc-1" gives "1.2-rc-1".
  std::string out(version);
  out.append(reference.substr(dash));
  return out;
}

}  // namespace qhv::install
