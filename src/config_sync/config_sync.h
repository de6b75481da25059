// Game configuration sync: what the rest of the program uses. Every operation takes the
// platform's facilities as a parameter (the Saved Games known folder, the environment, the
// file system, processes and clock); the writing operations also take the launcher's
// configuration folder, below which the backups are kept.
#pragma once

#include "config_sync/apply.h"        // apply_game_config and its checks
#include "config_sync/backups.h"      // the backup store
#include "config_sync/config_game.h"  // ConfigGame and its readers
#include "config_sync/preview.h"      // preview_game_config_apply
#include "config_sync/profile.h"      // generate_game_config_content, parse_profile_content
#include "config_sync/records.h"      // the records, their JSON forms and readers
#include "config_sync/restore.h"      // restoring a backup
#include "config_sync/scan.h"         // scan_game_configs, scan_game_config
