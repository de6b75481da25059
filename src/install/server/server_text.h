// Text rules shared by the server-side readers: Unicode white space and the completion of
// version texts with the suffix of a reference version.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/unicode.h"

namespace qhv::install {

// The white space rules live with the other Unicode helpers.
using qhv::contains_white_space;
using qhv::is_white_space;
using qhv::trim_white_space;

// How a text from a server appears inside an error message or a log line: control
// characters replaced by "?", and cut (at a character boundary, marked "…") after
// kShownServerTextBytes bytes, so that a hostile answer cannot turn a message into megabytes.
inline constexpr std::size_t kShownServerTextBytes = 1024;
std::string shown_server_text(std::string_view text);

// A version text without a "-" takes the suffix of `reference` (from its first "-" to the
// end) when the reference has one; a text that already has a suffix stays as it is.
std::string complete_version(std::string_view version, std::string_view reference);

}  // namespace qhv::install
