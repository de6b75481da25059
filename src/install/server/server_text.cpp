#include "install/server/server_text.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "core/unicode.h"

namespace qhv::install {

namespace {

// The code point that starts at `i`, and its length; ill-formed bytes count as U+FFFD.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto at = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(s, at, static_cast<std::int32_t>(text.size()), c);
  length = static_cast<std::size_t>(at) - i;
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// The start of the code point that ends at `end`.
std::size_t start_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // Step back over at most three continuation bytes.
  for (int n = 0; n < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80;
       ++n) {
    --start;
  }
  return start;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, first, length))) break;
    first += length;
  }
  std::size_t last = text.size();
  while (last > first) {
    std::size_t start = start_before(text, last);
    std::size_t length = 0;
    char32_t c = decode_at(text, start, length);
    // A sequence that does not end exactly here is no white space character.
    if (start + length != last || !is_white_space(c)) break;
    last = start;
  }
  return text.substr(first, last - first);
}

bool contains_white_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 0;
    if (is_white_space(decode_at(text, i, length))) return true;
    i += length;
  }
  return false;
}

std::string complete_version(std::string_view version, std::string_view reference) {
  if (version.find('-') != std::string_view::npos) return std::string(version);
  std::size_t dash = reference.find('-');
  if (dash == std::string_view::npos) return std::string(version);
  std::string out(version);
  out.append(reference.substr(dash));
  return out;
}

}  // namespace qhv::install
