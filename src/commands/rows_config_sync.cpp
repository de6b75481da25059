// Game configuration sync. Every command reads or writes configuration files: all run on the
// blocking pool. The writing side (apply, backups, restore) is not built yet: those rows read
// their arguments and answer not available.
#include "commands/area_rows.h"
#include "commands/args.h"
#include "config_sync/apply_request.h"
#include "config_sync/config_sync.h"

namespace qhv::commands {

namespace {

auto config_game_arg(std::string_view key) {
  return required(key, config_sync::read_config_game);
}
auto selected_keys_arg() {
  return required("selectedKeys", read_string_list);
}
auto backup_id_arg() {
  return required("backupId", json::read_string);
}

}  // namespace

void add_config_sync_rows(Rows& t) {
  t.push_back(blocking("scan_game_configs", args(), [](const CommandEnv& env) {
    return config_sync::scan_game_configs(env.app->platform);
  }));
  t.push_back(blocking("generate_game_config_content",
                       args(config_game_arg("sourceGame"), selected_keys_arg()),
                       [](const CommandEnv& env, config_sync::ConfigGame source,
                          std::vector<std::string> selected_keys) {
                         return config_sync::generate_game_config_content(env.app->platform, source,
                                                                          selected_keys);
                       }));
  t.push_back(blocking("preview_game_config_apply",
                       args(required("content", json::read_string), selected_keys_arg(),
                            required("targetGames", config_sync::read_config_game_list)),
                       [](const CommandEnv& env, std::string content,
                          std::vector<std::string> selected_keys,
                          std::vector<config_sync::ConfigGame> target_games) {
                         return config_sync::preview_game_config_apply(
                             env.app->platform, content, selected_keys, target_games);
                       }));
  t.push_back(pending_blocking(
      "apply_game_config",
      args(required("request", config_sync::read_apply_config_request_arg))));
  t.push_back(pending_blocking("list_game_config_backups",
                               args(optional("game", config_sync::read_config_game))));
  t.push_back(pending_blocking("create_game_config_backup",
                               args(config_game_arg("game"), required("label", json::read_string))));
  t.push_back(pending_blocking("delete_game_config_backup", args(backup_id_arg())));
  t.push_back(pending_blocking("restore_game_config_backup", args(backup_id_arg())));
  t.push_back(pending_blocking("restore_latest_game_config_backup", args(config_game_arg("game"))));
}

}  // namespace qhv::commands
