// Unicode helpers on UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace qhv {

// Full Unicode upper-casing (one character may become several: "ß" -> "SS").
std::string to_upper_full(std::string_view utf8);
std::string to_lower_full(std::string_view utf8);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

bool is_ascii(std::string_view text);

// Whether a code point is in the Unicode White_Space set.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end (ill-formed bytes are no white space).
std::string_view trim_white_space(std::string_view text);

// Whether the text holds any Unicode white space character.
bool contains_white_space(std::string_view text);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t c);

// ASCII-only case changes; other bytes are left alone.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace qhv
