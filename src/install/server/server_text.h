// Text rules shared by the server-side readers: Unicode white space and the completion of
// version texts with the suffix of a reference version.
#pragma once

#include <string>
#include <string_view>

namespace qhv::install {

// Whether a code point is in the Unicode White_Space set.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// Whether the text holds any Unicode white space character.
bool contains_white_space(std::string_view text);

// A version text without a "-" takes the suffix of `reference` (from its first "-" to the
// end) when the reference has one; a text that already has a suffix stays as it is.
std::string complete_version(std::string_view version, std::string_view reference);

}  // namespace qhv::install
