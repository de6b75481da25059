// The player's launch-option selection as the page sends it, read strictly, and what it
// puts in effect together with the catalogue.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/json_read.h"
#include "launch/catalog.h"
#include "launch/option_value.h"

namespace qhv::launch {

struct SelectionEntry {
  bool enabled = false;
  std::optional<OptionValue> value;  // none: the catalogue's default applies
};

struct LaunchOptionSelection {
  // By exact option id; ids the catalogue does not know are kept and have no effect.
  std::map<std::string, SelectionEntry, std::less<>> items;
};

// Reads the "selection" argument. Accepted:
//   selection  {"items": items} (other keys ignored) or [items]
//   items      {id: entry, ...}, each id at most once
//   entry      {"enabled": bool, "value": value or null} ("value" optional), [enabled] or
//              [enabled, value]
//   value      {"type": t, "value": v} in either order, or [t, v]; t one of "bool", "int",
//              "float", "int_pair", "enum", "string"; v a boolean, a JSON integer in the i32
//              range, a finite number, two such integers, or a string
// Anything else, and any key given twice, is refused with the reader's message.
json::Read<LaunchOptionSelection> read_selection_arg(const json::Value& v);

// Whether a catalogue entry is in effect under a selection, and the value it then uses.
struct EffectiveOption {
  bool in_effect = false;
  // The selection's value, else the catalogue's default; may be absent or of a variant that
  // does not suit the entry's kind. Points into the selection or the catalogue.
  const OptionValue* value = nullptr;
};

EffectiveOption effective_option(const LaunchOptionEntry& entry,
                                 const LaunchOptionSelection& selection);

}  // namespace qhv::launch
