#include "install/server_text.h"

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

}  // namespace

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
