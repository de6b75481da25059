#include "commands/command_table.h"

#include <vector>

#include "commands/app_commands.h"
#include "commands/arg_types.h"
#include "commands/secret_commands.h"
#include "install/install_commands.h"
#include "install/server_commands.h"
#include "http/proxy_mode.h"
#include "settings/settings.h"
#include "state/commands.h"

namespace qhv::commands {

namespace {

// Argument specs shared by several commands.
auto channel() {
  return required("channel", json::read_string);
}
auto selection() {
  return required("selection", read_selection_arg);
}
auto config_game(std::string_view key) {
  return required(key, read_config_game);
}
auto selected_keys() {
  return required("selectedKeys", read_string_list);
}
auto backup_id() {
  return required("backupId", json::read_string);
}

// The AppKey store, or the reason it cannot be used.
Result<platform::SecretStore*> secret_store(const CommandEnv& env) {
  if (!env.app->secrets) return fail(LauncherError::other("密钥存储不可用"));
  return env.app->secrets.get();
}

// The install jobs reach the application through an InstallHost.
using InstallStart = Result<std::string> (*)(const install::InstallHost&, const AppState&, std::string);
Result<std::string> start_install(const CommandEnv& env, std::string_view name, InstallStart start,
                                  std::string channel) {
  if (!env.app->blocking) return fail(not_available(name));
  return start({env.app->events, env.app->runtime, *env.app->blocking}, *env.state, std::move(channel));
}

// check_update reads build.txt on the blocking pool.
asio::awaitable<Result<install::UpdateCheckResult>> check_update_cmd(CommandEnv env,
                                                                     std::string channel) {
  if (!env.app->blocking) co_return fail(not_available("check_update"));
  // Named first: g++ 12 destroys class-type arguments inside a co_await expression twice.
  auto check = install::check_update(*env.state, *env.app->blocking, std::move(channel));
  co_return co_await std::move(check);
}

// save_settings writes settings.json on the blocking pool.
asio::awaitable<Status> save_settings_cmd(CommandEnv env, LauncherSettings settings) {
  if (!env.app->blocking) co_return fail(not_available("save_settings"));
  auto save = save_settings(*env.state, *env.app->blocking, std::move(settings));
  co_return co_await std::move(save);
}

std::vector<CommandRow> build_table() {
  std::vector<CommandRow> t;
  // Application core: settings, job control, folders, links, version.
  t.push_back(
      sync("load_settings", args(), [](const CommandEnv& env) -> Result<nlohmann::ordered_json> {
        return launcher_settings_to_json(load_settings(*env.state));
      }));
  t.push_back(task("save_settings", args(required("settings", read_launcher_settings)),
                   [](const CommandEnv& env, LauncherSettings settings) {
                     return save_settings_cmd(env, std::move(settings));
                   }));
  t.push_back(sync("pause_install",
                   args(required("jobId", json::read_string), required("paused", json::read_bool)),
                   [](const CommandEnv& env, std::string job_id, bool paused) -> Result<bool> {
                     return pause_install(*env.state, job_id, paused);
                   }));
  t.push_back(sync("cancel_install", args(required("jobId", json::read_string)),
                   [](const CommandEnv& env, std::string job_id) -> Result<bool> {
                     return cancel_install(*env.state, job_id);
                   }));
  t.push_back(
      sync("open_log_folder", args(), [](const CommandEnv& env) { return open_log_folder(env); }));
  t.push_back(sync("open_config_folder", args(),
                   [](const CommandEnv& env) { return open_config_folder(env); }));
  t.push_back(
      sync("open_external_url", args(required("url", json::read_string)),
           [](const CommandEnv& env, std::string url) { return open_external_url(env, url); }));
  t.push_back(sync(
      "get_launcher_version", args(),
      [](const CommandEnv&) -> Result<nlohmann::ordered_json> { return get_launcher_version(); }));

  // Game installation.
  t.push_back(task("start_online_install", args(channel()), [](const CommandEnv& env, std::string channel) {
    return start_install(env, "start_online_install", install::start_online_install, std::move(channel));
  }));
  t.push_back(task("start_update", args(channel()), [](const CommandEnv& env, std::string channel) {
    return start_install(env, "start_update", install::start_update, std::move(channel));
  }));
  t.push_back(task("start_repair", args(channel()), [](const CommandEnv& env, std::string channel) {
    return start_install(env, "start_repair", install::start_repair, std::move(channel));
  }));
  t.push_back(task("check_update", args(channel()), [](const CommandEnv& env, std::string channel) {
    return check_update_cmd(env, std::move(channel));
  }));
  t.push_back(
      task("get_channel_version", args(channel()), [](const CommandEnv& env, std::string channel) {
        return install::get_channel_version(*env.state, std::move(channel));
      }));
  t.push_back(task("fetch_dashboard_config_cmd", args(optional("url", json::read_string)),
                   [](const CommandEnv& env, std::optional<std::string> url) {
                     return install::fetch_dashboard_config_cmd(*env.state, std::move(url));
                   }));

  // Package import.
  t.push_back(pending_task("start_offline_import", args(required("installRoot", json::read_string),
                                                        required("source", read_offline_source),
                                                        required("verifyAfter", json::read_bool))));

  // Game detection and launch.
  t.push_back(pending_task(
      "launch_game_cmd",
      args(channel(), selection(), optional("installDirOverride", json::read_string))));
  t.push_back(pending_task("detect_existing_qhv", args()));
  t.push_back(pending_task("auto_adopt_existing_install", args()));
  t.push_back(pending_sync("suggest_install_path", args()));
  t.push_back(pending_sync("validate_install_path", args(required("path", json::read_string))));
  t.push_back(pending_sync("get_launch_option_catalog", args()));
  t.push_back(pending_sync("compose_launch_args_cmd", args(selection())));
  t.push_back(pending_sync("validate_launch_args_cmd", args(selection())));

  // Game configuration sync.
  t.push_back(pending_sync("scan_game_configs", args()));
  t.push_back(pending_sync("generate_game_config_content",
                           args(config_game("sourceGame"), selected_keys())));
  t.push_back(pending_sync("preview_game_config_apply",
                           args(required("content", json::read_string), selected_keys(),
                                required("targetGames", read_config_game_list))));
  t.push_back(
      pending_sync("apply_game_config", args(required("request", read_apply_config_request_arg))));
  t.push_back(pending_sync("list_game_config_backups", args(optional("game", read_config_game))));
  t.push_back(pending_sync("create_game_config_backup",
                           args(config_game("game"), required("label", json::read_string))));
  t.push_back(pending_sync("delete_game_config_backup", args(backup_id())));
  t.push_back(pending_sync("restore_game_config_backup", args(backup_id())));
  t.push_back(pending_sync("restore_latest_game_config_backup", args(config_game("game"))));

  // Connectivity tools and self-update.
  t.push_back(pending_sync("detect_accelerators_cmd", args()));
  t.push_back(pending_task(
      "ping_host", args(required("host", json::read_string), required("port", json::read_u16),
                        optional("timeoutMs", json::read_u64))));
  t.push_back(pending_task("test_proxy", args(optional("overrideDomain", json::read_string))));
  t.push_back(pending_task("set_proxy_mode", args(required("mode", read_proxy_mode))));
  t.push_back(pending_task("download_and_apply_update", args(required("url", json::read_string))));

  // The page's AppKey store (run off the UI thread: the system's secret service may be slow).
  t.push_back(task("get_app_key", args(), [](const CommandEnv& env) -> Result<nlohmann::json> {
    QHV_TRY_ASSIGN(auto* store, secret_store(env));
    return get_app_key(*store);
  }));
  t.push_back(task("set_app_key", args(required("key", json::read_string)),
                   [](const CommandEnv& env, std::string key) -> Result<nlohmann::json> {
                     QHV_TRY_ASSIGN(auto* store, secret_store(env));
                     return set_app_key(*store, key);
                   }));
  t.push_back(task("delete_app_key", args(), [](const CommandEnv& env) -> Result<nlohmann::json> {
    QHV_TRY_ASSIGN(auto* store, secret_store(env));
    return delete_app_key(*store);
  }));
  return t;
}

}  // namespace

std::span<const CommandRow> command_table() {
  static const std::vector<CommandRow> table = build_table();
  return table;
}

const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name) {
  for (const CommandRow& row : table) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace qhv::commands
