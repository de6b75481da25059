// The game's argument list and the advice about a selection.
#include "launch/launch_args.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qhv::launch {
namespace {

using Args = std::vector<std::string>;

// Checks how a selection and a catalogue together become the game's argument list, and what advice
// validate_launch_args gives about them. Cases are JSON texts that pass through json::parse and
// read_selection_arg first, so a table row covers the way from the page's form to the result. Some
// tests use the built-in catalogue and so pin its defaults and order; others pass a small made-up
// one to reach value kinds and conflicts freely. A text that fails to read is reported and becomes
// an empty selection, so that the remaining rows still run.
LaunchOptionSelection selection_of(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  auto selection = parsed ? read_selection_arg(*parsed) : json::Read<LaunchOptionSelection>{};
  EXPECT_TRUE(selection.has_value())
      << text << ": " << (selection ? "" : selection.error().message);
  return selection ? *selection : LaunchOptionSelection{};
}

// Holds only for options that the catalogue places after "-novid", since more is put at the end.
// Rows that change one of the default options write their whole list instead.
Args defaults_then(Args more) {
  Args out = {"-language", "schinese", "+vasel_matchmaking_hostname",
              std::string(default_matchmaking_host()), "-novid"};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// An entry of a made-up catalogue; only what the case needs.
LaunchOptionEntry entry(std::string id, OptionKind kind, bool default_enabled,
                        std::optional<OptionValue> default_value, std::string label_zh = "",
                        std::vector<std::string> conflicts_with = {}) {
  return {std::move(id),
          "c",
          std::move(kind),
          default_enabled,
          std::move(default_value),
          std::move(label_zh),
          "",
          OptionRisk::None,
          std::move(conflicts_with)};
}

TEST(ComposeLaunchArgs, turns_each_selection_into_its_arguments_in_catalogue_order) {
  const std::string host(default_matchmaking_host());
  // The expected list is complete, so an argument too many fails a row just as a missing one does.
  struct Case {
    std::string selection;
    Args expected;
  };
  // A missing value takes the catalogue's default, as resolution gives 1920 and 1080. A value of
  // the wrong kind does not: the option then yields nothing, neither flag nor default. The same
  // goes for an enum value that differs only in case, "Window", and for an empty host.
  // mouse_optimize yields its fixed arguments whatever value comes with it. fov_scale divides its
  // degrees by 70, so 110 gives 1.5714 and 70 gives 1. Negative numbers pass unchanged, as fps_max
  // with -5 shows.
  const Case cases[] = {
      {R"({"items":{}})", defaults_then({})},
      {R"({"items":{"unknown":[true,["int",5]]}})", defaults_then({})},
      {R"({"items":{"resolution":[true]}})", defaults_then({"-w", "1920", "-h", "1080"})},
      {R"({"items":{"resolution":[true,["int_pair",[2560,1080]]]}})",
       defaults_then({"-w", "2560", "-h", "1080"})},
      {R"({"items":{"resolution":[false,["int_pair",[2560,1080]]]}})", defaults_then({})},
      {R"({"items":{"resolution":[true,["int",1080]]}})", defaults_then({})},
      {R"({"items":{"fov_scale":[true]}})", defaults_then({"+cl_fovScale", "1.7143"})},
      {R"({"items":{"fov_scale":[true,["int",110]]}})", defaults_then({"+cl_fovScale", "1.5714"})},
      {R"({"items":{"fov_scale":[true,["int",100]]}})", defaults_then({"+cl_fovScale", "1.4286"})},
      {R"({"items":{"fov_scale":[true,["int",90]]}})", defaults_then({"+cl_fovScale", "1.2857"})},
      {R"({"items":{"fov_scale":[true,["int",70]]}})", defaults_then({"+cl_fovScale", "1"})},
      {R"({"items":{"fov_scale":[true,["int",0]]}})", defaults_then({"+cl_fovScale", "0"})},
      {R"({"items":{"fov_scale":[true,["int",150]]}})", defaults_then({"+cl_fovScale", "2.1429"})},
      {R"({"items":{"fov_scale":[true,["float",1.5]]}})", defaults_then({})},
      {R"({"items":{"window_mode":[true,["enum","noborder_window"]]}})",
       defaults_then({"-noborder", "-window"})},
      {R"({"items":{"window_mode":[true]}})", defaults_then({"-fullscreen"})},
      {R"({"items":{"window_mode":[true,["enum","Window"]]}})", defaults_then({})},
      {R"({"items":{"window_mode":[true,["string","window"]]}})", defaults_then({})},
      {R"({"items":{"aspect_min":[true,["enum","1.25"]]}})",
       defaults_then({"+mat_letterbox_aspect_min", "1.25"})},
      {R"({"items":{"vasel_hostname":[true,["string",""]]}})", {"-language", "schinese", "-novid"}},
      {R"({"items":{"vasel_hostname":[false]}})", {"-language", "schinese", "-novid"}},
      {R"({"items":{"vasel_hostname":[true,["string","mm.example -x \"y\""]]}})",
       {"-language", "schinese", "+vasel_matchmaking_hostname", "mm.example -x \"y\"", "-novid"}},
      {R"({"items":{"language":[true,["enum","english"]],"skip_intro":[false]}})",
       {"-language", "english", "+vasel_matchmaking_hostname", host}},
      {R"({"items":{"mouse_optimize":[true,["int",3]]}})",
       defaults_then({"+m_rawinput", "1", "-noforcemaccel", "-noforcemspd", "-noforcemparms"})},
      {R"({"items":{"softened_locale":[true]}})", defaults_then({"+cl_is_softened_locale", "1"})},
      {R"({"items":{"fps_max":[true,["int",144]]}})", defaults_then({"+fps_max", "144"})},
      {R"({"items":{"fps_max":[true,["int",-5]]}})", defaults_then({"+fps_max", "-5"})},
      {R"({"items":{"fps_max":[true,["float",144]]}})", defaults_then({})},
      {R"({"items":{"fps_max":[true]}})", defaults_then({"+fps_max", "0"})},
      // The items' order never matters.
      {R"({"items":{"miles_channels":[true],"high_priority":[true],"multiple":[true],"showfps":[true]}})",
       {"-language", "schinese", "+vasel_matchmaking_hostname", host, "-novid", "-multiple",
        "+cl_showfps", "1", "-high", "+miles_channels", "2"}},
  };
  // One EXPECT for each row, with the selection in the message, so that a failure names its row
  // and the others still run.
  for (const Case& c : cases)
    EXPECT_EQ(compose_launch_args(selection_of(c.selection)), c.expected) << c.selection;
}

TEST(ComposeLaunchArgs, writes_float_values_in_their_shortest_fixed_form) {
  LaunchOptionCatalog catalog;
  // The entry is on by default with 1.25, so even an empty selection yields its flag. Its range of
  // 0 to 10 is not applied when composing: the rows below expect -2.5 and 1e21 to come through.
  catalog.entries.push_back(
      entry("scale", option_kind::Float{.flag = "+scale", .min = 0, .max = 10, .step = 0.5}, true,
            OptionValue::of_float(1.25)));
  // Fixed form means no exponent: 1e21 becomes a 1 with 21 zeros, and 1e-7 becomes 0.0000001.
  // Shortest means only the digits needed to read the same double back, so 60.0 is "60", while
  // 0.30000000000000004 keeps its 17 significant digits, because 0.3 is another double.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"items":{}})", "1.25"},
      {R"({"items":{"scale":[true,["float",60.0]]}})", "60"},
      {R"({"items":{"scale":[true,["float",60]]}})", "60"},
      {R"({"items":{"scale":[true,["float",0.5]]}})", "0.5"},
      {R"({"items":{"scale":[true,["float",-2.5]]}})", "-2.5"},
      {R"({"items":{"scale":[true,["float",1e21]]}})", "1000000000000000000000"},
      {R"({"items":{"scale":[true,["float",1e-7]]}})", "0.0000001"},
      {R"({"items":{"scale":[true,["float",0.30000000000000004]]}})", "0.30000000000000004"},
      // Of the texts of equal length, the one nearest the value.
      {R"({"items":{"scale":[true,["float",123456789012345678901234567890]]}})",
       "123456789012345677877719597056"},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(compose_launch_args(selection_of(text), catalog), (Args{"+scale", value})) << text;
  // The tag decides, not the number: 60 tagged as float is taken above, but 2 tagged as int drops
  // the whole option, without falling back to 1.25.
  EXPECT_EQ(compose_launch_args(selection_of(R"({"items":{"scale":[true,["int",2]]}})"), catalog),
            Args{});
  // The largest double still fits.
  EXPECT_EQ(float_argument_text(1.7976931348623157e308).size(), 309u);
}

std::string issues_json(const std::vector<LaunchArgIssue>& issues) {
  // The ordered type keeps the fields in the order in which they are written, so comparing texts
  // also checks the field order.
  return nlohmann::ordered_json(issues).dump();
}

TEST(ValidateLaunchArgs, warns_of_uncommon_resolutions_and_of_conflicting_options) {
  // A complete array with one issue. The last row of the table reuses it behind another issue by
  // cutting off its opening bracket with substr(1).
  const std::string conflict =
      R"([{"severity":"caution","message_zh":"「锁定/解锁帧率」与「降低输入延迟」可能冲突，建议只启用其中一个。",)"
      R"("related_option_ids":["fps_max","no_render_on_input_thread"]}])";
  // The doubled braces are literal ones for fmt; only the single pair takes the size.
  auto resolution = [](std::string_view size) {
    return fmt::format(
        R"({{"severity":"caution","message_zh":"{} 不是常见原生分辨率，可能导致游戏无法启动；如需使用，)"
        R"(请先在显卡驱动控制面板中添加自定义分辨率。","related_option_ids":["resolution"]}})",
        size);
  };
  // Width and height are not interchangeable: 1080x1920 draws a warning although 1920x1080 does
  // not. Odd sizes such as -1x0 are only warned of, not refused. An option that is off, or whose
  // value is of the wrong kind, gives no advice. The last row lists its options in another order,
  // yet the resolution issue comes first and the conflict still names fps_max first.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"items":{}})", "[]"},
      {R"({"items":{"resolution":[true]}})", "[]"},
      {R"({"items":{"resolution":[true,["int_pair",[2560,1440]]]}})", "[]"},
      {R"({"items":{"resolution":[true,["int_pair",[3840,2160]]]}})", "[]"},
      {R"({"items":{"resolution":[true,["int_pair",[2560,1080]]]}})",
       "[" + resolution("2560x1080") + "]"},
      {R"({"items":{"resolution":[true,["int_pair",[1080,1920]]]}})",
       "[" + resolution("1080x1920") + "]"},
      {R"({"items":{"resolution":[true,["int_pair",[-1,0]]]}})", "[" + resolution("-1x0") + "]"},
      {R"({"items":{"resolution":[false,["int_pair",[2560,1080]]]}})", "[]"},
      {R"({"items":{"resolution":[true,["string","2560x1080"]]}})", "[]"},
      {R"({"items":{"fps_max":[true],"no_render_on_input_thread":[true]}})", conflict},
      // Values play no part in the conflict check.
      {R"({"items":{"fps_max":[true,["float",1]],"no_render_on_input_thread":[true]}})", conflict},
      {R"({"items":{"fps_max":[true]}})", "[]"},
      {R"({"items":{"no_render_on_input_thread":[true]}})", "[]"},
      {R"({"items":{"no_render_on_input_thread":[true],"fps_max":[true],)"
       R"("resolution":[true,["int_pair",[800,600]]]}})",
       "[" + resolution("800x600") + "," + conflict.substr(1)},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(issues_json(validate_launch_args(selection_of(text))), expected) << text;
}

TEST(ValidateLaunchArgs, takes_conflicts_on_by_default_and_names_unknown_ones_without_label) {
  LaunchOptionCatalog catalog;
  // The entry names "a" twice and "a" names it back, which must still give one issue for the pair.
  // "ghost" has no entry in this catalogue and stays silent until a selection turns it on.
  catalog.entries.push_back(
      entry("b", option_kind::Toggle{}, true, std::nullopt, "乙", {"a", "ghost", "a"}));
  catalog.entries.push_back(entry("a", option_kind::Toggle{}, true, std::nullopt, "甲", {"b"}));
  const auto none = selection_of(R"({"items":{}})");
  // The message follows the catalogue, where "b" comes first, so its label 乙 leads. The ids are in
  // alphabetical order instead, "a" before "b".
  EXPECT_EQ(
      validate_launch_args(none, catalog),
      (std::vector<LaunchArgIssue>{
          {IssueSeverity::Caution, "「乙」与「甲」可能冲突，建议只启用其中一个。", {"a", "b"}}}));
  // An id the catalogue lacks counts only when the selection turns it on.
  EXPECT_EQ(
      validate_launch_args(selection_of(R"({"items":{"a":[false],"ghost":[true]}})"), catalog),
      (std::vector<LaunchArgIssue>{
          {IssueSeverity::Caution, "「乙」与「」可能冲突，建议只启用其中一个。", {"b", "ghost"}}}));
}

TEST(FovScaleText, rounds_to_four_decimals_and_drops_trailing_zeros) {
  // 120 / 70 is 1.71428..., rounded to 1.7143; 2 / 3 rounds up to 0.6667. Trailing zeros go, so
  // 105 / 70 is "1.5", and the point goes with them, so 140 / 70 is "2". The largest int must come
  // out in full, without an exponent or lost digits.
  const std::tuple<int, int, std::string> cases[] = {
      {120, 70, "1.7143"}, {105, 70, "1.5"}, {140, 70, "2"}, {-70, 70, "-1"},
      {1, 3, "0.3333"},    {2, 3, "0.6667"}, {0, 70, "0"},   {2147483647, 1, "2147483647"},
  };
  for (const auto& [degrees, base, text] : cases)
    EXPECT_EQ(fov_scale_text(degrees, base), text) << degrees << "/" << base;
}

}  // namespace
}  // namespace qhv::launch
