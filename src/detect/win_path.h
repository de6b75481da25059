// Windows path rules as pure text functions, the same on every host, so that paths read from
// the registry and from shortcuts are taken apart as Windows would take them apart.
//
// "/" and "\" both separate (inside a "\\?\" path only "\" does). A path may start with a
// prefix: a drive ("C:"), a share ("\\server\share"), a device ("\\.\COM1") or an
// extended-length form ("\\?\C:", "\\?\UNC\server\share", "\\?\Volume{...}"); then the
// root "\" when a separator follows. Empty components and "." are dropped, except a leading
// "." of a path with neither prefix nor root; ".." is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qhv::detect {

// The components: the prefix as written, the root as "\", then the names.
std::vector<std::string> win_path_components(std::string_view path);

// The path without its last component, as a slice of the text with the separators before
// that component dropped: "C:\a\b" -> "C:\a", "C:\a" -> "C:\", "a" -> "". None when
// nothing but a prefix and a root is left to drop ("C:\", "C:", "\", "").
std::optional<std::string> win_parent(std::string_view path);

// The last component when it is a name (not "..", a prefix or the root).
std::optional<std::string> win_final_name(std::string_view path);

// `base` joined with one more component: "C:" + "\" -> "C:\", "C:\" + "a" -> "C:\a",
// "C:" + "a" -> "C:a" (relative to that drive's current folder), "a" + "b" -> "a\b". A
// component with a prefix or a root replaces the base.
std::string win_join(std::string_view base, std::string_view component);

// The key under which two paths name the same folder for the detection's de-duplication:
// A-Z lower-cased and "/" turned into "\", nothing else changed.
std::string path_dedup_key(std::string_view path);

// A path without its "\\?\" prefix where it can do without it: "\\?\C:\x" -> "C:\x",
// "\\?\UNC\s\x" -> "\\s\x". Kept when the rest names no drive or share, when a component
// would read differently without the prefix (".", "..", a trailing dot or blank, a device
// name) or when the result would reach 260 characters.
std::string without_verbatim_prefix(std::string_view path);

}  // namespace qhv::detect
