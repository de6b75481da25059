// The launch-option catalogue: the built-in description of every game launch option, in
// display order, which is also the order in which arguments are composed and checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "launch/option_value.h"

namespace qhv::launch {

// How an option turns into game arguments ("flag" is the argument before the value).
namespace option_kind {

struct Toggle {
  std::vector<std::string> args;  // produced in order whenever the option is in effect
  bool is_combo = false;          // turns on several game settings at once (shown by the page)
};
struct Int {
  std::string flag;
  std::int32_t min = 0;  // min and max are hints for the page; nothing enforces them
  std::int32_t max = 0;
};
struct Float {
  std::string flag;
  double min = 0;
  double max = 0;
  double step = 0;
};
struct IntPair {
  std::string x_flag;
  std::string y_flag;
};
struct EnumChoice {
  std::string value;
  std::string label_zh;
};
struct Enum {
  std::string flag;
  std::vector<EnumChoice> choices;
};
struct EnumArgsChoice {
  std::string value;
  std::string label_zh;
  std::vector<std::string> args;
};
// The chosen choice's own args, no flag.
struct EnumArgs {
  std::vector<EnumArgsChoice> choices;
};
// Values are degrees; the game takes degrees / base as its scale factor.
struct FovDegrees {
  std::string flag;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::int32_t base = 0;
};
struct String {
  std::string flag;
  std::string placeholder;  // an input hint for the page
};

}  // namespace option_kind

using OptionKind = std::variant<option_kind::Toggle, option_kind::Int, option_kind::Float,
                                option_kind::IntPair, option_kind::Enum, option_kind::EnumArgs,
                                option_kind::FovDegrees, option_kind::String>;

// Shown by the page only.
enum class OptionRisk : std::uint8_t { None, Caution, Danger };

struct LaunchOptionCategory {
  std::string id;
  std::string label_zh;
};

struct LaunchOptionEntry {
  std::string id;        // what a selection names the option by
  std::string category;  // a LaunchOptionCategory id
  OptionKind kind;
  bool default_enabled = false;              // in effect when the selection says nothing
  std::optional<OptionValue> default_value;  // used when in effect without a chosen value
  std::string label_zh;
  std::string description_zh;
  OptionRisk risk = OptionRisk::None;
  std::vector<std::string> conflicts_with;  // entry ids
};

struct LaunchOptionCatalog {
  std::vector<LaunchOptionCategory> categories;
  std::vector<LaunchOptionEntry> entries;

  // The entry with this id, or nullptr.
  const LaunchOptionEntry* find(std::string_view id) const;
};

// The default matchmaking server's host name, set when the program is built.
std::string_view default_matchmaking_host();

// The one catalogue, built on the first call (concurrent first calls build it once) and
// never changed afterwards.
const LaunchOptionCatalog& launch_option_catalog();

// The catalogue as compact JSON: categories and entries with their keys in declaration
// order, kinds tagged inside by "type", values as {"type", "value"}, null for no default.
std::string serialize_launch_option_catalog(const LaunchOptionCatalog& catalog);

// serialize_launch_option_catalog(launch_option_catalog()), made once: the same bytes on
// every call.
const std::string& launch_option_catalog_json();

}  // namespace qhv::launch
