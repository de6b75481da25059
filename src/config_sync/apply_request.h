// The apply request of configuration sync as the page sends it.
#pragma once

#include "core/json_read.h"

namespace qhv::config_sync {

// The request checked for its five members: content (text), selected_keys (list of text),
// target_games (list of ConfigGame), expected_preview (an object) and source_label (text).
// Kept as sent; the writer reads its fields again.
struct ApplyConfigRequestArg {
  json::Value value;
};

json::Read<ApplyConfigRequestArg> read_apply_config_request_arg(const json::Value& v);

}  // namespace qhv::config_sync
