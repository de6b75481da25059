// What applying profile text to the chosen editions would do, and the state the user
// confirms: the digest of the settings to apply and each target's file fingerprints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config_sync/records.h"
#include "core/error.h"
#include "platform/Platform.h"

namespace qhv::config_sync {

// Reads only. A pure function of its arguments and the bytes of the targets' files: two calls
// over unchanged files answer equal previews, which the apply relies on. Refused: an empty
// target list (before the text is even parsed), the profile parser's refusals, the scan's
// failures, and a target that has neither file (not_found).
Result<ConfigApplyPreview> preview_game_config_apply(const platform::Platform& platform,
                                                     std::string_view content,
                                                     const std::vector<std::string>& selected_keys,
                                                     const std::vector<ConfigGame>& target_games);

}  // namespace qhv::config_sync
