// Reading a large document into records without holding all of it as a tree.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "core/json_read.h"

namespace qhv::json {

// Values a streamed document may hold at once (about 150 bytes each): far more than the
// biggest element a real document has, far less than its byte cap allows.
inline constexpr std::size_t kMaxLiveValues = 1'000'000;

struct StreamedArray {
  std::string_view key;  // a member of the root object
  // Takes each element as soon as it is complete; an error ends the parse with it.
  std::function<std::optional<Error>(Value&&)> on_element;
  std::size_t max_live_values = kMaxLiveValues;
};

// Like parse, with the same refusals, but the elements of the array that is the value of
// `array.key` in the root object are handed to `array.on_element` one at a time and not
// kept: the root answered holds an empty array there (with its positions), so that its
// reader still sees the member's type and any repetition. A document that would hold more
// than `array.max_live_values` values at once is refused.
Read<Value> parse_streaming(std::string_view text, ParseLimits limits, const StreamedArray& array);

// Like parse, but refused when the tree would hold more than `max_values` values: for
// documents whose records keep uninterpreted JSON and so are read through a tree.
inline constexpr std::size_t kSettingsMaxValues = 200'000;
inline constexpr std::size_t kDashboardMaxValues = 100'000;
Read<Value> parse_bounded(std::string_view text, ParseLimits limits, std::size_t max_values);

}  // namespace qhv::json
