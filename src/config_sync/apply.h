// Writing a previewed and confirmed profile into the chosen editions' files, and the checks
// every change of those files makes first.
#pragma once

#include <filesystem>
#include <vector>

#include "config_sync/profile.h"
#include "config_sync/records.h"
#include "config_sync/writer.h"
#include "core/error.h"
#include "platform/Platform.h"

namespace qhv::config_sync {

// Refuses while a process named exactly "qvgame.exe" (ASCII letters folded) runs, and when
// the process list cannot be read: the check fails closed.
Status ensure_game_not_running(const platform::Platform& platform);

// Refuses when one of the edition's files is read-only, or cannot be examined.
Status ensure_config_writable(const platform::Platform& platform, ConfigGame game);

// The edition's changed files: in every line that sets a selected key to another value only
// the bytes between the quotes change. Files without a change get no entry.
Result<std::vector<ConfigFileWrite>> write_target_config(const platform::Platform& platform,
                                                         ConfigGame game,
                                                         const std::vector<ProfileEntry>& entries);

// Game check, fresh preview compared with the confirmed one, writability of every edition
// to change, one automatic backup per such edition, then one transactional write.
Result<ApplyConfigResult> apply_game_config(const platform::Platform& platform,
                                            const std::filesystem::path& base,
                                            const ApplyConfigRequest& request);

}  // namespace qhv::config_sync
