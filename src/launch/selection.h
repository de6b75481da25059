// The player's launch-option selection as the page sends it.
#pragma once

#include "core/json_read.h"

namespace qhv::launch {

// A launch-option selection in one of its accepted shapes: {"items": {id: entry, ...}} (other
// keys ignored) or [{id: entry, ...}], each entry an object or an array. The value is kept
// as sent for the option catalogue's own reader.
struct SelectionArg {
  json::Value value;
};

json::Read<SelectionArg> read_selection_arg(const json::Value& v);

}  // namespace qhv::launch
