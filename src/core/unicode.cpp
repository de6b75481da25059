/*
 * Changes case, repairs, classifies, trims and writes UTF-8 text, with ICU doing the full case
 * mapping and the decoding. Case changes run a plain byte loop on ASCII text and go through
 * map_case otherwise. Trimming and the white space search share decode_at, which reads ill-formed
 * bytes as U+FFFD, so such bytes count as ordinary text. Nothing here reports an error: a mapping
 * that fails hands back its input unchanged.
 */
#include "core/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <vector>

namespace qhv {

namespace {

enum class Case { Upper, Lower };

// Full case mapping with the root locale, straight on UTF-8.
std::string map_case(std::string_view utf8, Case to) {
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open("", 0, &status);
  if (U_FAILURE(status)) return std::string(utf8);
  // A first guess at the room needed: 10 bytes of text get 38.
  std::vector<char> dest(utf8.size() * 3 + 8);
  auto run = [&] {
    // Reset on each run, because ICU calls do nothing when handed a status that already holds a
    // failure; the overflow of the first run would stop the second.
    status = U_ZERO_ERROR;
    const auto capacity = static_cast<std::int32_t>(dest.size());
    const auto length = static_cast<std::int32_t>(utf8.size());
    return to == Case::Upper
               ? ucasemap_utf8ToUpper(map, dest.data(), capacity, utf8.data(), length, &status)
               : ucasemap_utf8ToLower(map, dest.data(), capacity, utf8.data(), length, &status);
  };
  std::int32_t n = run();
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow n is the full length needed, so one retry is enough. That leaves no room for a
    // terminating zero, which ICU reports as a warning and not as a failure; the result is
    // therefore built from n.
    dest.resize(static_cast<std::size_t>(n));
    n = run();
  }
  ucasemap_close(map);
  if (U_FAILURE(status)) return std::string(utf8);
  return std::string(dest.data(), static_cast<std::size_t>(n));
}

}  // namespace

std::string to_upper_full(std::string_view utf8) {
  // In ASCII only a to z change and the length stays the same, so this gives the full mapping's
  // result without opening a case map.
  if (is_ascii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return map_case(utf8, Case::Upper);
}

std::string to_lower_full(std::string_view utf8) {
  if (is_ascii(utf8)) return ascii_lower(utf8);
  return map_case(utf8, Case::Lower);
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    // Moves i past at least one byte even on bad input, so the loop ends.
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      // Well-formed sequences are copied byte for byte, so valid text comes back identical.
      // utf8_text in paths.cpp relies on this when it compares the result with its input.
      out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

bool is_ascii(std::string_view text) {
  // Read as unsigned, since a plain char may be signed and would then never reach 0x80.
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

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
  // Needs `end` above 0. For the bytes E2 80 83 (U+2003) and end 3 it steps from 2 back to 0,
  // where the lead byte stops it.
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
    // With "a" followed by C2 A0 80 and last at 4, start is 1 and the decoded U+00A0 is 2 bytes
    // long. It ends at 3, not 4, so the stray 80 stops the trimming.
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

// Writes the value as given, without looking for surrogates; utf8_text replaces unpaired ones
// before it calls. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace qhv
