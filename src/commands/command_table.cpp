/*
 * Gathers the rows of each command area into one table, looks rows up by name and describes them
 * as JSON. The dispatcher keeps pointers to rows in tasks that outlive the call, so the table must
 * not change once built.
 */
#include "commands/command_table.h"

#include <vector>

#include "commands/area_rows.h"

namespace qhv::commands {

namespace {

std::vector<CommandRow> build_table() {
  Rows t;
  add_app_rows(t);
  add_install_rows(t);
  add_offline_rows(t);
  add_launch_rows(t);
  add_detect_rows(t);
  add_config_sync_rows(t);
  add_net_rows(t);
  add_updater_rows(t);
  return t;
}

}  // namespace

std::span<const CommandRow> command_table() {
  static const std::vector<CommandRow> table = build_table();
  return table;
}

const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name) {
  for (const CommandRow& row : table) {
    // The first match wins: a second row with the same name would never be reached.
    if (row.name == name) return &row;
  }
  return nullptr;
}

nlohmann::ordered_json describe_command_table(std::span<const CommandRow> table) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const CommandRow& row : table) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const ArgKey& key : row.arg_keys) {
      keys.push_back({{"key", key.key}, {"required", key.required}});
    }
    nlohmann::ordered_json described;
    described["name"] = row.name;
    // The mode is derived from where the row runs, so open_log_folder shows "sync" here and
    // "blocking" under "runs".
    described["mode"] = run_mode_name(row.mode());
    described["runs"] = runs_on_name(row.runs_on);
    described["args"] = std::move(keys);
    rows.push_back(std::move(described));
  }
  return rows;
}

}  // namespace qhv::commands
