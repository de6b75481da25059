// Game configuration sync. Every command reads or writes configuration files: all run on the
// blocking pool in the state's configuration-sync lane, one at a time and in the order they
// were called.
#include "commands/area_rows.h"
#include "commands/args.h"
#include "config_sync/config_sync.h"
#include "config_sync/journal.h"
#include "state/app_state.h"

namespace qhv::commands {

namespace {

namespace fs = std::filesystem;

// The key is a parameter because the commands name this argument differently: "sourceGame" when
// generating content, "game" when creating a backup or restoring the latest one. The reader stays
// the same for the three.
auto config_game_arg(std::string_view key) {
  return required(key, config_sync::read_config_game);
}
auto selected_keys_arg() {
  return required("selectedKeys", read_string_list);
}
auto backup_id_arg() {
  return required("backupId", json::read_string);
}

// The configuration folder as it is when the command begins.
fs::path config_dir(const CommandEnv& env) { return env.state->settings->config_dir(); }

// Run first by each of the nine commands, in the lane: whatever the command, a configuration
// write that a crash cut short is finished first (a failure is logged, and the writer
// refuses to start a new write over it).
void finish_cut_write(const CommandEnv& env) {
  (void)config_sync::recover_config_transaction(*env.app->platform.files, config_dir(env));
}

// A row of the configuration-sync lane.
template <class... A>
CommandRow lane_row(A&&... a) {
  // Both wrappers are needed: blocking() moves the file work to the pool, and in_lane() puts the
  // row in the one queue that keeps these commands apart. A row added with blocking() alone could
  // run beside an apply and read files that are halfway through a change.
  return in_lane(Lane::ConfigSync, blocking(std::forward<A>(a)...));
}

}  // namespace

// The handlers keep one order: take the folder from env where it is needed, finish a cut write,
// then call the config_sync function. The lambda parameters after env must follow the args(...)
// list in number, order and type.
void add_config_sync_rows(Rows& t) {
  t.push_back(lane_row("scan_game_configs", args(), [](const CommandEnv& env) {
    // Must come before the scan, otherwise files left half changed by a crash would be reported as
    // the current state. Its result is dropped, so a failed recovery does not stop the scan.
    finish_cut_write(env);
    return config_sync::scan_game_configs(env.app->platform);
  }));
  t.push_back(lane_row("generate_game_config_content",
                       args(config_game_arg("sourceGame"), selected_keys_arg()),
                       [](const CommandEnv& env, config_sync::ConfigGame source,
                          std::vector<std::string> selected_keys) {
                         finish_cut_write(env);
                         return config_sync::generate_game_config_content(env.app->platform, source,
                                                                          selected_keys);
                       }));
  t.push_back(lane_row("preview_game_config_apply",
                       args(required("content", json::read_string), selected_keys_arg(),
                            required("targetGames", config_sync::read_config_game_list)),
                       [](const CommandEnv& env, std::string content,
                          std::vector<std::string> selected_keys,
                          std::vector<config_sync::ConfigGame> target_games) {
                         // The preview holds file fingerprints that a later apply compares with
                         // fresh ones. Taken before recovery, they could describe files that
                         // recovery then changes, and the apply would be refused.
                         finish_cut_write(env);
                         return config_sync::preview_game_config_apply(
                             env.app->platform, content, selected_keys, target_games);
                       }));
  t.push_back(lane_row("apply_game_config",
                       args(required("request", config_sync::read_apply_config_request)),
                       [](const CommandEnv& env, config_sync::ApplyConfigRequest request) {
                         // Read once and kept by value, so the backups and the write of this call
                         // use the same folder even if the setting changes meanwhile.
                         const fs::path base = config_dir(env);
                         finish_cut_write(env);
                         // The call makes a fresh preview, compares it with the confirmed one and
                         // then writes. Because it holds the lane throughout, no other
                         // configuration command can change the files between those steps.
                         return config_sync::apply_game_config(env.app->platform, base, request);
                       }));
  // An omitted game arrives as an empty optional and is handed on like that; the row itself does
  // no filtering.
  t.push_back(lane_row("list_game_config_backups", args(optional("game", config_sync::read_config_game)),
                       [](const CommandEnv& env, std::optional<config_sync::ConfigGame> game)
                           -> Result<std::vector<config_sync::ConfigBackupRecord>> {
                         const fs::path base = config_dir(env);
                         finish_cut_write(env);
                         return config_sync::list_game_config_backups(env.app->platform, base, game);
                       }));
  t.push_back(lane_row("create_game_config_backup",
                       args(config_game_arg("game"), required("label", json::read_string)),
                       [](const CommandEnv& env, config_sync::ConfigGame game, std::string label) {
                         const fs::path base = config_dir(env);
                         finish_cut_write(env);
                         return config_sync::create_game_config_backup(env.app->platform, base, game,
                                                                       label);
                       }));
  t.push_back(lane_row("delete_game_config_backup", args(backup_id_arg()),
                       [](const CommandEnv& env, std::string backup_id) {
                         const fs::path base = config_dir(env);
                         finish_cut_write(env);
                         return config_sync::delete_game_config_backup(env.app->platform, base,
                                                                       backup_id);
                       }));
  t.push_back(lane_row("restore_game_config_backup", args(backup_id_arg()),
                       [](const CommandEnv& env, std::string backup_id) {
                         const fs::path base = config_dir(env);
                         finish_cut_write(env);
                         return config_sync::restore_game_config_backup(env.app->platform, base,
                                                                        backup_id);
                       }));
  // Only the game is given, so the backup is looked up while the command holds the lane. A create
  // or delete called earlier has finished by then and is taken into account.
  t.push_back(lane_row("restore_latest_game_config_backup", args(config_game_arg("game")),
                       [](const CommandEnv& env, config_sync::ConfigGame game) {
                         const fs::path base = config_dir(env);
                         finish_cut_write(env);
                         return config_sync::restore_latest_game_config_backup(env.app->platform, base,
                                                                               game);
                       }));
}

}  // namespace qhv::commands
