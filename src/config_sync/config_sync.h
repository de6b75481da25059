// Game configuration sync: what the rest of the program uses. Every operation takes the
// platform's facilities as a parameter (the Saved Games known folder and the environment);
// the game's files are only read here.
#pragma once

#include "config_sync/config_game.h"  // ConfigGame and its readers
#include "config_sync/preview.h"      // preview_game_config_apply
#include "config_sync/profile.h"      // generate_game_config_content, parse_profile_content
#include "config_sync/records.h"      // the records, their JSON forms and readers
#include "config_sync/scan.h"         // scan_game_configs, scan_game_config
