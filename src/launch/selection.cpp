/*
 * Reads the page's launch-option selection from parsed JSON and merges it with the catalogue's
 * defaults. read_selection_arg unwraps the outer form and passes the map of options down through
 * entry, tagged value and content; the first error found on the way is returned and no partial
 * selection comes out. effective_option is the later step: for one catalogue entry it decides
 * whether the option is on and which value applies. Range limits are not checked at either stage.
 */
#include "launch/selection.h"

#include <array>
#include <cmath>

namespace qhv::launch {

namespace {

using json::Read;
using json::Value;

// In the order of OptionValue::Type.
constexpr std::array<std::string_view, 6> kValueTypes = {"bool",     "int",  "float",
                                                         "int_pair", "enum", "string"};

// Without the finite check an infinity would be stored as a Float value, and float_argument_text
// would write it out as the word "inf". Errors of read_f64 itself pass through unchanged.
Read<double> read_finite(const Value& v) {
  auto number = json::read_f64(v);
  // A number past the double range reads as infinity, which no option can use.
  if (number && !std::isfinite(*number))
    return std::unexpected(json::invalid_value(v, "a finite f64"));
  return number;
}

Read<OptionValue> read_content(OptionValue::Type type, const Value& v) {
  using Type = OptionValue::Type;
  switch (type) {
    case Type::Bool: {
      auto b = json::read_bool(v);
      if (!b) return std::unexpected(std::move(b).error());
      return OptionValue::of_bool(*b);
    }
    case Type::Int: {
      auto i = json::read_i32(v);
      if (!i) return std::unexpected(std::move(i).error());
      return OptionValue::of_int(*i);
    }
    case Type::Float: {
      auto f = read_finite(v);
      if (!f) return std::unexpected(std::move(f).error());
      return OptionValue::of_float(*f);
    }
    case Type::IntPair: {
      if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a tuple of size 2"));
      // The length must be tested before the two items are indexed. Longer arrays are refused too,
      // not cut to two.
      if (v.items.size() != 2)
        return std::unexpected(json::invalid_length(v.end, v.items.size(), "a tuple of size 2"));
      auto x = json::read_i32(v.items[0]);
      if (!x) return std::unexpected(std::move(x).error());
      auto y = json::read_i32(v.items[1]);
      if (!y) return std::unexpected(std::move(y).error());
      return OptionValue::of_int_pair(*x, *y);
    }
    // Both variants hold plain text and differ only in the tag, which as_enum and as_string check
    // later. Whether an enum text is one of the option's choices is not tested here, since the
    // catalogue is not at hand.
    case Type::Enum:
    case Type::String: {
      auto s = json::read_string(v);
      if (!s) return std::unexpected(std::move(s).error());
      return type == Type::Enum ? OptionValue::of_enum(std::move(*s))
                                : OptionValue::of_string(std::move(*s));
    }
  }
  return std::unexpected(json::invalid_type(v, "enum OptionValue"));
}

Read<OptionValue::Type> read_type_name(const Value& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  // The index in the name table becomes the enumerator, so both must keep the same order:
  // "int_pair" is found at 3, which is Type::IntPair. Matching is exact, case included.
  for (std::size_t i = 0; i < kValueTypes.size(); ++i) {
    if (kValueTypes[i] == v.text) return static_cast<OptionValue::Type>(i);
  }
  return std::unexpected(json::unknown_variant(v, v.text, kValueTypes));
}

// {"type": t, "value": v} in either order, or [t, v].
Read<OptionValue> read_option_value(const Value& v) {
  // Both parts are located before either is read, because the content cannot be interpreted
  // without the type. That is what lets {"value": [1920, 1080], "type": "int_pair"} work with the
  // value first. The pointers refer into `v`.
  const Value* type = nullptr;
  const Value* content = nullptr;
  if (v.is_array()) {
    if (v.items.size() != 2) {
      return std::unexpected(
          json::invalid_length(v.end, v.items.size(), "adjacently tagged enum OptionValue"));
    }
    type = &v.items[0];
    content = &v.items[1];
  } else if (v.is_object()) {
    for (std::size_t i = 0; i < v.keys.size(); ++i) {
      const Value** slot = v.keys[i] == "type" ? &type : v.keys[i] == "value" ? &content : nullptr;
      // Other keys are skipped without an error; a second "type" or "value" is refused.
      if (slot == nullptr) continue;
      if (*slot != nullptr)
        return std::unexpected(json::duplicate_field(v.key_positions[i], v.keys[i]));
      *slot = &v.items[i];
    }
    if (type == nullptr) return std::unexpected(json::missing_field(v.end, "type"));
    if (content == nullptr) return std::unexpected(json::missing_field(v.end, "value"));
  } else {
    return std::unexpected(json::invalid_type(v, "adjacently tagged enum OptionValue"));
  }
  auto read_type = read_type_name(*type);
  if (!read_type) return std::unexpected(std::move(read_type).error());
  return read_content(*read_type, *content);
}

// The value is optional: where it stays empty, effective_option uses the catalogue's default, so
// an entry can switch an option on or off without repeating its value.
Read<SelectionEntry> read_selection_entry(const Value& v) {
  static const std::array<json::Field<SelectionEntry>, 2> fields = {{
      {"enabled", json::field_of(&SelectionEntry::enabled, json::read_bool), true},
      {"value",
       json::field_of(
           &SelectionEntry::value,
           [](const Value& value) { return json::read_optional(value, read_option_value); }),
       false},
  }};
  return json::read_struct<SelectionEntry>(v, "SelectionEntry", fields, SelectionEntry{});
}

// An empty map is valid and gives an empty selection, under which the catalogue's defaults apply
// throughout. Option ids are not compared with the catalogue.
Read<LaunchOptionSelection> read_items(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  LaunchOptionSelection selection;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    auto entry = read_selection_entry(v.items[i]);
    if (!entry) return std::unexpected(std::move(entry).error());
    // Which of two entries for one option should apply would be a guess.
    if (!selection.items.emplace(v.keys[i], std::move(*entry)).second)
      return std::unexpected(json::duplicate_field(v.key_positions[i], v.keys[i]));
  }
  return selection;
}

}  // namespace

// Accepts {"items": {...}} or a one-element array holding the same map. In the object form keys
// other than "items" are ignored, but "items" must occur exactly once.
Read<LaunchOptionSelection> read_selection_arg(const Value& v) {
  if (v.is_array()) {
    if (v.items.size() != 1) {
      return std::unexpected(json::invalid_length(v.end, v.items.size(),
                                                  "struct LaunchOptionSelection with 1 element"));
    }
    return read_items(v.items[0]);
  }
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct LaunchOptionSelection"));
  const Value* items = nullptr;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    if (v.keys[i] != "items") continue;
    if (items != nullptr)
      return std::unexpected(json::duplicate_field(v.key_positions[i], "items"));
    items = &v.items[i];
  }
  if (items == nullptr) return std::unexpected(json::missing_field(v.end, "items"));
  return read_items(*items);
}

// The returned value pointer refers into `entry` or `selection`, so both must outlive the result.
EffectiveOption effective_option(const LaunchOptionEntry& entry,
                                 const LaunchOptionSelection& selection) {
  const auto found = selection.items.find(entry.id);
  const OptionValue* fallback = entry.default_value ? &*entry.default_value : nullptr;
  // An option the selection does not mention follows the catalogue for both its state and its
  // value.
  if (found == selection.items.end()) return {entry.default_enabled, fallback};
  const SelectionEntry& chosen = found->second;
  // State and value are settled separately. With a default of 60, an entry that is enabled but has
  // no value gives on with 60; one that is disabled gives off, whatever the default state, and
  // still carries a value if there is one.
  return {chosen.enabled, chosen.value ? &*chosen.value : fallback};
}

}  // namespace qhv::launch
