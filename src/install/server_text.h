// Text rules shared by the server-side readers: Unicode white space and the completion of
// version texts with the suffix of a reference version.
#pragma once

#include <string>
#include <string_view>

#include "core/unicode.h"

namespace qhv::install {

using qhv::contains_white_space;
using qhv::is_white_space;
using qhv::trim_white_space;

// A version text without a "-" takes the suffix of `reference` (from its first "-" to the
// end) when the reference has one; a text that already has a suffix stays as it is.
std::string complete_version(std::string_view version, std::string_view reference);

}  // namespace qhv::install
