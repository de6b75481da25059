// What the page may reach, and from where.
//
// The page is served on the shell's own secure scheme (qhv://main/). Calls are accepted only
// from that origin in the window labelled "main"; they may name only the program's own
// commands (the command table's names, read from the table itself) and the two dialog
// operations the page uses. Event subscriptions live inside the injected bridge and need no
// call. Nothing else of the shell (file access, child processes,
// a key-value store, window or menu control) is reachable from the page.
#pragma once

#include <span>
#include <string_view>

namespace qhv::shell {

inline constexpr std::string_view kPageScheme = "qhv";
inline constexpr std::string_view kPageHost = "main";
inline constexpr std::string_view kPageOrigin = "qhv://main";
inline constexpr std::string_view kMainWindowLabel = "main";

inline constexpr std::string_view kOpenDialogOp = "plugin:dialog|open";
inline constexpr std::string_view kMessageOp = "plugin:dialog|message";

// The shell operations the page may call besides the command table's commands.
std::span<const std::string_view> page_shell_operations();

bool page_may_call(std::string_view name);

// Whether `url` is a page of the program's own origin: scheme qhv, host main, any path.
bool is_own_page_url(std::string_view url);

// Why a call is refused: "Command {} not allowed".
std::string not_allowed_text(std::string_view name);

}  // namespace qhv::shell
