#include "shell/allow_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

namespace qhv::shell {

namespace {

constexpr std::array<std::string_view, 40> kPageCommands = {
    "load_settings",
    "save_settings",
    "pause_install",
    "cancel_install",
    "open_log_folder",
    "open_config_folder",
    "open_external_url",
    "get_launcher_version",
    "start_online_install",
    "start_update",
    "start_repair",
    "check_update",
    "get_channel_version",
    "fetch_dashboard_config_cmd",
    "start_offline_import",
    "launch_game_cmd",
    "detect_existing_qhv",
    "auto_adopt_existing_install",
    "suggest_install_path",
    "validate_install_path",
    "get_launch_option_catalog",
    "compose_launch_args_cmd",
    "validate_launch_args_cmd",
    "scan_game_configs",
    "generate_game_config_content",
    "preview_game_config_apply",
    "apply_game_config",
    "list_game_config_backups",
    "create_game_config_backup",
    "delete_game_config_backup",
    "restore_game_config_backup",
    "restore_latest_game_config_backup",
    "detect_accelerators_cmd",
    "ping_host",
    "test_proxy",
    "set_proxy_mode",
    "download_and_apply_update",
    // The page's AppKey store.
    "get_app_key",
    "set_app_key",
    "delete_app_key",
};

constexpr std::array<std::string_view, 2> kShellOperations = {kOpenDialogOp, kMessageOp};

}  // namespace

std::span<const std::string_view> page_commands() {
  return kPageCommands;
}
std::span<const std::string_view> page_shell_operations() {
  return kShellOperations;
}

bool page_may_call(std::string_view name) {
  return std::ranges::find(kPageCommands, name) != kPageCommands.end() ||
         std::ranges::find(kShellOperations, name) != kShellOperations.end();
}

bool is_own_page_url(std::string_view url) {
  // "qhv://main" followed by nothing or by the start of a path, query or fragment; a
  // longer host ("qhv://main.evil") or user information ("qhv://main@x") is another origin.
  const std::string prefix = fmt::format("{}://{}", kPageScheme, kPageHost);
  if (!url.starts_with(prefix)) return false;
  std::string_view rest = url.substr(prefix.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string not_allowed_text(std::string_view name) {
  return fmt::format("Command {} not allowed", name);
}

}  // namespace qhv::shell
