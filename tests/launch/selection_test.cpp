// Reading the page's selection strictly, and what it puts in effect with the catalogue.
#include "launch/selection.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "launch/catalog.h"
#include "launch/launch_args.h"

namespace qhv::launch {
namespace {

// Sends selection texts through json::parse, read_selection_arg and effective_option and compares
// a one-line summary of what comes out. The outcome helper names the stage that refused a text, or
// else lists the options in effect, with value_text giving the kind of a value as well as its
// content. with_defaults supplies the part that the default options add to nearly all accepted
// rows. The last test changes a parsed tree by hand, because the parser would otherwise refuse the
// number before the selection reader saw it.
std::string value_text(const OptionValue& v) {
  // Each accessor is tested as a pointer because a held false or 0 must still count as present.
  // The prefix keeps kinds apart whose text is equal, such as int:60 and float:60.
  if (const auto* b = v.as_bool()) return fmt::format("bool:{}", *b);
  if (const auto* i = v.as_int()) return fmt::format("int:{}", *i);
  // Uses the same text as the argument list, so 1e2 shows as 100.
  if (const auto* f = v.as_float()) return "float:" + float_argument_text(*f);
  if (const auto* p = v.as_int_pair()) return fmt::format("int_pair:{}x{}", p->x, p->y);
  if (const auto* e = v.as_enum()) return "enum:" + *e;
  if (const auto* s = v.as_string()) return "string:" + *s;
  // Matches no expected text in the table, so such a value fails its row.
  return "?";
}

// "rejected: <message without its position>", or the options in effect in catalogue order,
// each with its effective value.
std::string outcome(std::string_view text) {
  auto parsed = json::parse(text);
  // A prefix of its own, so that a refusal by the parser cannot pass for one by the selection
  // reader.
  if (!parsed) return "unparsable: " + parsed.error().message;
  auto selection = read_selection_arg(*parsed);
  if (!selection) {
    // Anchored at the end, so only a closing position is cut, not similar words inside a message.
    // Being static, the expression is built once for the whole table.
    static const std::regex position(" at line \\d+ column \\d+$");
    return "rejected: " + std::regex_replace(selection.error().message, position, "");
  }
  std::string out;
  // Walks the catalogue and not the selection. That gives a fixed order, and an id without an
  // entry, such as not_an_option, leaves no trace in the result.
  for (const auto& entry : launch_option_catalog().entries) {
    const EffectiveOption effective = effective_option(entry, *selection);
    if (!effective.in_effect) continue;
    if (!out.empty()) out += ' ';
    out += entry.id;
    // An option without a value shows its id alone, as skip_intro does.
    if (effective.value != nullptr) out += "=" + value_text(*effective.value);
  }
  return out;
}

std::string with_defaults(std::string_view after) {
  // These options are the first in catalogue order, so the helper fits rows whose other options
  // come later. Rows that turn off or change a default write out their text.
  std::string out = fmt::format("language=enum:schinese vasel_hostname=string:{} skip_intro",
                                default_matchmaking_host());
  // The space is added only with more text, as an empty argument must leave no trailing blank.
  if (!after.empty()) out += fmt::format(" {}", after);
  return out;
}

TEST(Selection, every_accepted_form_gives_its_effective_options_and_every_other_is_refused) {
  const std::string host(default_matchmaking_host());
  // The expected text is either the full list of effective options or "rejected: " with the exact
  // message, so the wording of the errors is pinned too.
  struct Case {
    std::string text;
    std::string expected;
  };
  // An object may also be given as an array of its fields in order: [{}] equals {"items":{}}, and
  // [true,["int",144]] equals the form with enabled and value. Unknown fields are passed over,
  // while doubled or missing ones are refused. A null value counts as absent and lets the default
  // in, so resolution shows 1920x1080. An int must be written as one: 144.0 and 1e2 are refused,
  // and so is 2147483648, one above the largest i32. A value need not suit its option here:
  // fps_max keeps a float, which composing later drops.
  const Case cases[] = {
      // The forms and their effect.
      {R"({"items":{}})", with_defaults("")},
      {R"([{}])", with_defaults("")},
      {R"({"items":{},"x":1})", with_defaults("")},
      {R"({"items":{"fps_max":{"enabled":true,"value":{"type":"int","value":144}}}})",
       with_defaults("fps_max=int:144")},
      {R"({"items":{"resolution":{"value":{"value":[2560,1440],"type":"int_pair"},"enabled":true}}})",
       with_defaults("resolution=int_pair:2560x1440")},
      {R"({"items":{"skip_intro":{"enabled":false}}})",
       "language=enum:schinese vasel_hostname=string:" + host},
      {R"({"items":{"language":{"enabled":false}}})",
       "vasel_hostname=string:" + host + " skip_intro"},
      {R"({"items":{"resolution":{"enabled":true}}})",
       with_defaults("resolution=int_pair:1920x1080")},
      {R"({"items":{"resolution":{"enabled":true,"value":null}}})",
       with_defaults("resolution=int_pair:1920x1080")},
      {R"({"items":{"resolution":[true]}})", with_defaults("resolution=int_pair:1920x1080")},
      {R"({"items":{"resolution":[true,null]}})", with_defaults("resolution=int_pair:1920x1080")},
      {R"({"items":{"skip_intro":[false]}})",
       "language=enum:schinese vasel_hostname=string:" + host},
      {R"([{"fps_max":[true,["int",144]]}])", with_defaults("fps_max=int:144")},
      {R"({"items":{"fps_max":{"enabled":true,"value":{"type":"float","value":60}}}})",
       with_defaults("fps_max=float:60")},
      {R"({"items":{"fps_max":{"enabled":true,"value":{"type":"float","value":1e2}}}})",
       with_defaults("fps_max=float:100")},
      {R"({"items":{"not_an_option":{"enabled":true,"value":["int",1]}}})", with_defaults("")},
      {R"({"items":{"fps_max":{"enabled":true,"note":1,"value":{"type":"int","value":-2147483648,"x":0}}}})",
       with_defaults("fps_max=int:-2147483648")},
      {R"({"items":{"fps_max":[true,["int",2147483647]]}})",
       with_defaults("fps_max=int:2147483647")},
      {R"({"items":{"multiple":[true,["bool",false]],"vasel_hostname":[true,["string","a b \"c\""]]}})",
       R"(language=enum:schinese vasel_hostname=string:a b "c" skip_intro multiple=bool:false)"},
      {R"({"items":{"window_mode":[true,["enum","没有这个"]]}})",
       with_defaults("window_mode=enum:没有这个")},

      // Refused: the selection's own shape.
      {R"({})", "rejected: missing field `items`"},
      {R"({"items":{},"items":{}})", "rejected: duplicate field `items`"},
      {R"({"items":[]})", "rejected: invalid type: sequence, expected a map"},
      {R"([])", "rejected: invalid length 0, expected struct LaunchOptionSelection with 1 element"},
      {R"([{},{}])",
       "rejected: invalid length 2, expected struct LaunchOptionSelection with 1 element"},
      {R"(null)", "rejected: invalid type: null, expected struct LaunchOptionSelection"},
      {R"({"items":{"skip_intro":[false],"skip_intro":[true]}})",
       "rejected: duplicate field `skip_intro`"},
      // Entries.
      {R"({"items":{"a":true}})",
       "rejected: invalid type: boolean `true`, expected struct SelectionEntry"},
      {R"({"items":{"a":{}}})", "rejected: missing field `enabled`"},
      {R"({"items":{"a":{"enabled":1}}})",
       "rejected: invalid type: integer `1`, expected a boolean"},
      {R"({"items":{"a":{"enabled":true,"enabled":true}}})", "rejected: duplicate field `enabled`"},
      {R"({"items":{"a":{"enabled":true,"value":null,"value":null}}})",
       "rejected: duplicate field `value`"},
      {R"({"items":{"a":[]}})",
       "rejected: invalid length 0, expected struct SelectionEntry with 2 elements"},
      {R"({"items":{"a":[true,null,1]}})",
       "rejected: invalid length 3, expected struct SelectionEntry with 2 elements"},
      // Values.
      {R"({"items":{"fov_scale":{"enabled":true,"value":{"type":"int","value":90.5}}}})",
       "rejected: invalid type: floating point `90.5`, expected i32"},
      {R"({"items":{"fps_max":[true,["int",144.0]]}})",
       "rejected: invalid type: floating point `144.0`, expected i32"},
      {R"({"items":{"fps_max":[true,["int",1e2]]}})",
       "rejected: invalid type: floating point `1e2`, expected i32"},
      {R"({"items":{"fps_max":[true,["int",2147483648]]}})",
       "rejected: invalid value: integer `2147483648`, expected i32"},
      {R"({"items":{"fps_max":[true,["int",-2147483649]]}})",
       "rejected: invalid value: integer `-2147483649`, expected i32"},
      {R"({"items":{"fps_max":[true,["float","1"]]}})",
       R"(rejected: invalid type: string "1", expected f64)"},
      {R"({"items":{"a":[true,{"type":"enum"}]}})", "rejected: missing field `value`"},
      {R"({"items":{"a":[true,{"value":"x"}]}})", "rejected: missing field `type`"},
      {R"({"items":{"a":[true,{"type":"Enum","value":"x"}]}})",
       "rejected: unknown variant `Enum`, expected `bool`, `int`, `float`, `int_pair`, `enum`, or "
       "`string`"},
      {R"({"items":{"a":[true,{"type":"int","type":"int","value":1}]}})",
       "rejected: duplicate field `type`"},
      {R"({"items":{"a":[true,{"value":1,"type":"int","value":2}]}})",
       "rejected: duplicate field `value`"},
      {R"({"items":{"a":[true,{"type":1,"value":1}]}})",
       "rejected: invalid type: integer `1`, expected variant identifier"},
      {R"({"items":{"a":[true,["int"]]}})",
       "rejected: invalid length 1, expected adjacently tagged enum OptionValue"},
      {R"({"items":{"a":[true,["int",1,2]]}})",
       "rejected: invalid length 3, expected adjacently tagged enum OptionValue"},
      {R"({"items":{"a":[true,"int"]}})",
       R"(rejected: invalid type: string "int", expected adjacently tagged enum OptionValue)"},
      {R"({"items":{"a":[true,["int_pair",[1]]]}})",
       "rejected: invalid length 1, expected a tuple of size 2"},
      {R"({"items":{"a":[true,["int_pair",[1,2,3]]]}})",
       "rejected: invalid length 3, expected a tuple of size 2"},
      {R"({"items":{"a":[true,["int_pair",[1,2.5]]]}})",
       "rejected: invalid type: floating point `2.5`, expected i32"},
      {R"({"items":{"a":[true,["bool",1]]}})",
       "rejected: invalid type: integer `1`, expected a boolean"},
      {R"({"items":{"a":[true,["enum",null]]}})",
       "rejected: invalid type: null, expected a string"},
      {R"({"items":{"a":[true,["string",5]]}})",
       "rejected: invalid type: integer `5`, expected a string"},
  };
  // The row's text goes into the message, since one loop covers both accepted and refused forms.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// A number past the double range could only compose as "inf". The document reader already
// refuses it; the selection reader refuses it too wherever its tree came from.
TEST(Selection, refuses_a_float_beyond_the_double_range) {
  // The first half stops at the parser, as the prefix shows. The rest of the message is left open,
  // apart from quoting the number as written.
  EXPECT_THAT(outcome(R"({"items":{"fps_max":[true,["float",1e400]]}})"),
              testing::AllOf(testing::StartsWith("unparsable: "), testing::HasSubstr("1e400")));
  // Starts from a number that parses, so that the tree has the right shape before its number is
  // replaced.
  auto parsed = json::parse(R"({"items":{"fps_max":[true,["float",1.5]]}})");
  ASSERT_TRUE(parsed.has_value());
  // Goes down by position: the value of "items", the entry of fps_max, its second element
  // ["float",1.5], and in that the number. It is a reference, so the changes below reach the tree
  // that is read afterwards.
  json::Value& number = parsed->items[0].items[0].items[1].items[1];
  // Guards the path above. If the text changed its nesting, the assignments would alter another
  // node, and the test would check something else.
  ASSERT_EQ(number.type, json::Type::Float);
  number.number = std::numeric_limits<double>::infinity();
  // The text must change along with the number, because the error quotes the number as written:
  // 1e400, not inf or 1.5.
  number.text = "1e400";
  auto selection = read_selection_arg(*parsed);
  // Must end the test here, because the next check reads the error, which exists only when the
  // reader refused.
  ASSERT_FALSE(selection.has_value());
  // Compares just the beginning, which leaves room for a position after the message; outcome,
  // which cuts it off, is not used here.
  EXPECT_THAT(selection.error().message,
              testing::StartsWith("invalid value: floating point `1e400`, expected a finite f64"));
}

}  // namespace
}  // namespace qhv::launch
