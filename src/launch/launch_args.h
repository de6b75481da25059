// The game's command line from a launch-option selection, and advice about the selection.
//
// Both operations are pure: they read the catalogue and the selection, never fail and may
// run on any thread. The game launch calls compose_launch_args with the selection the page
// passed; the page's launch-option view previews both through their commands.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "launch/catalog.h"
#include "launch/selection.h"

namespace qhv::launch {

// The game's arguments, in catalogue order, for the options the selection puts in effect.
// Each element is one argument as the game must receive it (free text from the page stays one
// element, spaces and quotes included); quoting for a command line is the spawner's work.
// A value that does not suit its option's kind, or a choice no option has, produces nothing
// for that option; min and max are not enforced.
std::vector<std::string> compose_launch_args(
    const LaunchOptionSelection& selection,
    const LaunchOptionCatalog& catalog = launch_option_catalog());

enum class IssueSeverity : std::uint8_t { Info, Caution, Danger };

std::string_view issue_severity_name(IssueSeverity severity);  // "info", "caution", "danger"

// One warning about a selection; advice only, it never stops a launch.
struct LaunchArgIssue {
  IssueSeverity severity = IssueSeverity::Info;
  std::string message_zh;
  std::vector<std::string> related_option_ids;

  bool operator==(const LaunchArgIssue&) const = default;
};

// {"severity": ..., "message_zh": ..., "related_option_ids": [...]}.
void to_json(nlohmann::ordered_json& out, const LaunchArgIssue& issue);

// A resolution that is not a common native one first, then every pair of conflicting options
// in effect, each pair once.
std::vector<LaunchArgIssue> validate_launch_args(
    const LaunchOptionSelection& selection,
    const LaunchOptionCatalog& catalog = launch_option_catalog());

// The text of a float value as the game reads it: the shortest that reads back as the same
// double, never in exponent form, whole numbers without a point (60 for 60.0).
std::string float_argument_text(double value);

// The scale factor the game takes for `degrees` with this base: four decimals, trailing
// zeros and point removed (120 over 70 gives 1.7143, 70 over 70 gives 1).
std::string fov_scale_text(std::int32_t degrees, std::int32_t base);

}  // namespace qhv::launch
