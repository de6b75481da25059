/*
 * Translates a launch-option selection into command-line arguments and looks for combinations
 * worth a warning. Both jobs walk the catalogue and ask effective_option, so they agree on which
 * options are on and with which value. For the arguments, std::visit hands each active option's
 * kind to ArgsOf, which appends flags and values to one list. The warnings come from a resolution
 * check and from the catalogue's conflict lists.
 */
#include "launch/launch_args.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "launch/messages.h"

namespace qhv::launch {

namespace {

using Args = std::vector<std::string>;

// Compared as exact pairs: 1920 by 1200 is not in the list and draws the caution, and so does 1080
// by 1920.
constexpr std::array<OptionValue::IntPair, 6> kCommonNativeResolutions = {{
    {1280, 720},
    {1366, 768},
    {1600, 900},
    {1920, 1080},
    {2560, 1440},
    {3840, 2160},
}};

void append(Args& out, const std::vector<std::string>& args) {
  out.insert(out.end(), args.begin(), args.end());
}

// Appends an entry's arguments; a value of a variant the kind does not use appends nothing.
struct ArgsOf {
  // Both members only borrow: the list belongs to compose_launch_args, the value to the selection
  // or the catalogue. `value` is null when neither of them gives one.
  Args& out;
  const OptionValue* value;

  // Needs no value: being in effect is enough to append the arguments.
  void operator()(const option_kind::Toggle& k) const { append(out, k.args); }
  void operator()(const option_kind::Int& k) const {
    if (const auto* v = value ? value->as_int() : nullptr) {
      out.push_back(k.flag);
      out.push_back(std::to_string(*v));
    }
  }
  void operator()(const option_kind::Float& k) const {
    // Variants are not converted into each other: an Int value on a Float option gives nullptr
    // here and appends nothing, flag included.
    if (const auto* v = value ? value->as_float() : nullptr) {
      out.push_back(k.flag);
      out.push_back(float_argument_text(*v));
    }
  }
  void operator()(const option_kind::IntPair& k) const {
    if (const auto* v = value ? value->as_int_pair() : nullptr) {
      out.push_back(k.x_flag);
      out.push_back(std::to_string(v->x));
      out.push_back(k.y_flag);
      out.push_back(std::to_string(v->y));
    }
  }
  void operator()(const option_kind::Enum& k) const {
    if (const auto* v = value ? value->as_enum() : nullptr) {
      out.push_back(k.flag);
      out.push_back(*v);
    }
  }
  void operator()(const option_kind::EnumArgs& k) const {
    const auto* v = value ? value->as_enum() : nullptr;
    if (v == nullptr) return;
    // The choice's text is only a key; what reaches the game is the argument list of the first
    // choice that matches.
    for (const auto& choice : k.choices) {
      if (choice.value == *v) {
        append(out, choice.args);
        return;
      }
    }
  }
  void operator()(const option_kind::FovDegrees& k) const {
    if (const auto* v = value ? value->as_int() : nullptr) {
      out.push_back(k.flag);
      out.push_back(fov_scale_text(*v, k.base));
    }
  }
  void operator()(const option_kind::String& k) const {
    const auto* v = value ? value->as_string() : nullptr;
    if (v != nullptr && !v->empty()) {
      out.push_back(k.flag);
      out.push_back(*v);
    }
  }
};

// Conflicts look only at on or off, never at values.
bool counts_as_in_effect(std::string_view id, const LaunchOptionSelection& selection,
                         const LaunchOptionCatalog& catalog) {
  // An entry in the selection wins over the catalogue, even when it turns off an option that is on
  // by default. An id found in neither counts as off.
  if (auto found = selection.items.find(id); found != selection.items.end())
    return found->second.enabled;
  const LaunchOptionEntry* entry = catalog.find(id);
  return entry != nullptr && entry->default_enabled;
}

std::optional<LaunchArgIssue> resolution_issue(const LaunchOptionSelection& selection,
                                               const LaunchOptionCatalog& catalog) {
  const LaunchOptionEntry* entry = catalog.find("resolution");
  if (entry == nullptr) return std::nullopt;
  const EffectiveOption effective = effective_option(*entry, selection);
  const auto* size =
      effective.in_effect && effective.value ? effective.value->as_int_pair() : nullptr;
  if (size == nullptr) return std::nullopt;
  for (const auto& common : kCommonNativeResolutions) {
    if (common == *size) return std::nullopt;
  }
  return LaunchArgIssue{IssueSeverity::Caution,
                        fmt::format(messages::kUncommonResolution, size->x, size->y),
                        {"resolution"}};
}

}  // namespace

std::vector<std::string> compose_launch_args(const LaunchOptionSelection& selection,
                                             const LaunchOptionCatalog& catalog) {
  Args out;
  // Driven by the catalogue and not by the selection, so the argument order is fixed and ids
  // unknown to the catalogue add nothing.
  for (const LaunchOptionEntry& entry : catalog.entries) {
    const EffectiveOption effective = effective_option(entry, selection);
    if (effective.in_effect) std::visit(ArgsOf{out, effective.value}, entry.kind);
  }
  return out;
}

std::string_view issue_severity_name(IssueSeverity severity) {
  switch (severity) {
    case IssueSeverity::Info:
      return "info";
    case IssueSeverity::Caution:
      return "caution";
    case IssueSeverity::Danger:
      return "danger";
  }
  // Reached only by a value outside the enumerators, which a cast could produce.
  return "info";
}

void to_json(nlohmann::ordered_json& out, const LaunchArgIssue& issue) {
  out = nlohmann::ordered_json::object();
  out["severity"] = issue_severity_name(issue.severity);
  out["message_zh"] = issue.message_zh;
  out["related_option_ids"] = issue.related_option_ids;
}

std::vector<LaunchArgIssue> validate_launch_args(const LaunchOptionSelection& selection,
                                                 const LaunchOptionCatalog& catalog) {
  std::vector<LaunchArgIssue> issues;
  if (auto issue = resolution_issue(selection, catalog)) issues.push_back(std::move(*issue));

  // Holds the pairs already warned about, the smaller id first. If a lists b and b lists a, both
  // visits build (a, b), and the second insert fails, so one warning results.
  std::set<std::pair<std::string, std::string>> reported;
  for (const LaunchOptionEntry& entry : catalog.entries) {
    if (!effective_option(entry, selection).in_effect) continue;
    for (const std::string& other : entry.conflicts_with) {
      if (!counts_as_in_effect(other, selection, catalog)) continue;
      auto pair = entry.id < other ? std::pair(entry.id, other) : std::pair(other, entry.id);
      if (!reported.insert(pair).second) continue;
      const LaunchOptionEntry* other_entry = catalog.find(other);
      // The label order is that of discovery, while the related ids follow the sorted pair; the
      // two can differ.
      issues.push_back(
          {IssueSeverity::Caution,
           fmt::format(messages::kOptionsMayConflict, entry.label_zh,
                       other_entry != nullptr ? std::string_view(other_entry->label_zh) : ""),
           {pair.first, pair.second}});
    }
  }
  return issues;
}

std::string float_argument_text(double value) {
  // Fixed form with no precision is the shortest fixed text that reads back as the value;
  // to_chars ignores the locale. The largest double needs 309 digits before the point.
  std::array<char, 512> buf{};
  // Very small values are the longest: 5e-324 takes "0.", 323 zeros and the 5, 326 characters in
  // all, which still fits the buffer.
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed);
  if (ec != std::errc{}) return {};
  return std::string(buf.data(), end);
}

std::string fov_scale_text(std::int32_t degrees, std::int32_t base) {
  // 105 over 70 prints as 1.5000 and ends as 1.5. The zeros must go in a pass of their own before
  // the point: 700 over 70 prints as 10.0000, becomes "10." and then 10, whereas stripping zeros
  // and points together would leave 1.
  std::string text =
      fmt::format("{:.4f}", static_cast<double>(degrees) / static_cast<double>(base));
  while (!text.empty() && text.back() == '0') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  // Zero degrees print as 0.0000 and end as 0, since the point stops the first loop before the
  // leading zero.
  return text.empty() ? "0" : text;
}

}  // namespace qhv::launch
