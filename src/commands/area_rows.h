// The command table's rows, one function per area, each in its own rows_<area>.cpp. Only
// command_table.cpp calls them.
#pragma once

#include <vector>

#include "commands/rows.h"
#include "core/json_read.h"

namespace qhv::commands {

using Rows = std::vector<CommandRow>;

void add_app_rows(Rows& rows);          // settings, job control, folders, links, version, AppKey
void add_install_rows(Rows& rows);      // install, update, repair, update check, dashboard
void add_offline_rows(Rows& rows);      // package import
void add_launch_rows(Rows& rows);       // launch options and game start
void add_detect_rows(Rows& rows);       // existing installs and install paths
void add_config_sync_rows(Rows& rows);  // game configuration sync
void add_net_rows(Rows& rows);          // accelerators, probes, proxy switch
void add_updater_rows(Rows& rows);      // launcher self-update

// The channel argument of the install and launch commands.
inline auto channel_arg() {
  return required("channel", json::read_string);
}

}  // namespace qhv::commands
