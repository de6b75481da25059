// The built-in catalogue: its invariants, its fragile texts and its JSON form.
#include "launch/catalog.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace qhv::launch {
namespace {

// Guards the built-in catalogue of launch options, both as data and as the JSON text made from it.
// The first tests walk the entries and compare whole lists, so an added, dropped or moved option
// shows up at once. The JSON tests look for exact fragments in the shared text and check that it
// matches a fresh serialisation. The last one serialises a small catalogue made by hand, to reach
// forms the built-in one does not contain. The helper here reduces a catalogue to its entry ids,
// in order.
std::vector<std::string> ids(const LaunchOptionCatalog& catalog) {
  std::vector<std::string> out;
  for (const auto& e : catalog.entries) out.push_back(e.id);
  return out;
}

TEST(Catalog, holds_five_categories_and_twenty_entries_in_display_order) {
  const LaunchOptionCatalog& catalog = launch_option_catalog();
  std::vector<std::string> categories;
  for (const auto& c : catalog.categories) categories.push_back(c.id);
  // Comparing vectors fixes the order as well as the content, so reordering categories or entries
  // on purpose means changing these lists too.
  EXPECT_EQ(categories,
            (std::vector<std::string>{"language", "display", "performance", "input", "voice"}));
  EXPECT_EQ(ids(catalog), (std::vector<std::string>{"language",
                                                    "vasel_hostname",
                                                    "skip_intro",
                                                    "multiple",
                                                    "softened_locale",
                                                    "window_mode",
                                                    "resolution",
                                                    "aspect_min",
                                                    "fov_scale",
                                                    "wide_pillarbox",
                                                    "minimize_on_alt_tab",
                                                    "showpos",
                                                    "showfps",
                                                    "fps_max",
                                                    "lobby_max_fps",
                                                    "high_priority",
                                                    "no_render_on_input_thread",
                                                    "mouse_optimize",
                                                    "miles_language",
                                                    "miles_channels"}));
  // Categories come in the order of their first entry, and every entry names one.
  std::vector<std::string> seen;
  // A category is noted whenever it differs from the one before, not only when it is new. Entries
  // running language, display, language would yield three names, so equality with the category
  // list also proves that each category's entries stand together and that no category is empty or
  // unknown.
  for (const auto& e : catalog.entries) {
    if (seen.empty() || seen.back() != e.category) seen.push_back(e.category);
  }
  EXPECT_EQ(seen, categories);
}

TEST(Catalog, ids_are_unique_and_the_one_conflict_is_mutual) {
  const LaunchOptionCatalog& catalog = launch_option_catalog();
  const auto all = ids(catalog);
  // The set drops duplicates, so a repeated id makes it smaller than the list.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  std::set<std::pair<std::string, std::string>> conflicts;
  for (const auto& e : catalog.entries) {
    for (const auto& other : e.conflicts_with) {
      // A misspelt id in a conflict list would otherwise go unnoticed, as it matches no entry.
      EXPECT_NE(catalog.find(other), nullptr) << e.id << " conflicts with unknown " << other;
      conflicts.insert({e.id, other});
    }
  }
  // Pairs are kept with their direction, so a conflict named by only one of its two entries fails
  // here. A new conflict needs both entries changed and both pairs added.
  EXPECT_EQ(conflicts, (std::set<std::pair<std::string, std::string>>{
                           {"fps_max", "no_render_on_input_thread"},
                           {"no_render_on_input_thread", "fps_max"}}));
}

TEST(Catalog, puts_exactly_three_options_on_by_default) {
  std::vector<std::string> on;
  for (const auto& e : launch_option_catalog().entries) {
    if (e.default_enabled) on.push_back(e.id);
  }
  // The order is that of the catalogue, since the loop follows its entries.
  EXPECT_EQ(on, (std::vector<std::string>{"language", "vasel_hostname", "skip_intro"}));
}

TEST(Catalog, uses_the_built_in_matchmaking_host_three_times) {
  const std::string host(default_matchmaking_host());
  // An empty host could satisfy the comparisons below while the option named no server, so it is
  // ruled out first.
  ASSERT_FALSE(host.empty());
  const LaunchOptionEntry* entry = launch_option_catalog().find("vasel_hostname");
  // Stops the test here, because the lines below dereference the pointer.
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->default_value, OptionValue::of_string(host));
  // std::get throws if the entry is of another kind, so this also pins the kind to a string
  // option.
  EXPECT_EQ(std::get<option_kind::String>(entry->kind).placeholder, host);
  EXPECT_EQ(entry->description_zh, "Vasel 匹配服务器主机名。社区服默认使用 " + host + "。");
}

// One spot check of every kind variant, of each value variant the catalogue has, and of the
// texts most easily garbled on their way into the source.
TEST(CatalogJson, writes_each_kind_and_value_in_its_tagged_form_with_plain_utf8) {
  const std::string& text = launch_option_catalog_json();
  // Each fragment must occur byte for byte, which fixes key order, number form and the absence of
  // spaces as well as the values. Neighbouring literals join into one fragment. In the fmt::format
  // ones the doubled braces stand for single braces in the JSON, and {0} puts the same host in
  // both places.
  const std::string fragments[] = {
      R"({"categories":[{"id":"language","label_zh":"语言与体验"},{"id":"display",)",
      R"({"id":"skip_intro","category":"language","kind":{"type":"toggle","args":["-novid"],)"
      R"("is_combo":false},"default_enabled":true,"default_value":null,"label_zh":"跳过开场动画",)"
      R"("description_zh":"省去开场视频，约快 5 秒。默认开启。","risk":"none","conflicts_with":[]})",
      R"("kind":{"type":"int","flag":"+fps_max","min":0,"max":1000},"default_enabled":false,)"
      R"("default_value":{"type":"int","value":0})",
      R"("conflicts_with":["no_render_on_input_thread"]})",
      R"("kind":{"type":"int_pair","x_flag":"-w","y_flag":"-h"},"default_enabled":false,)"
      R"("default_value":{"type":"int_pair","value":[1920,1080]},)",
      R"("risk":"caution")",
      R"("kind":{"type":"enum","flag":"-language","choices":[["schinese","简体中文"],)"
      R"(["tchinese","繁体中文"],["english","English"]]},"default_enabled":true,)"
      R"("default_value":{"type":"enum","value":"schinese"})",
      R"({"value":"noborder_window","label_zh":"无边框窗口","args":["-noborder","-window"]}]})",
      R"("kind":{"type":"enum_args","choices":[{"value":"fullscreen","label_zh":"全屏",)"
      R"("args":["-fullscreen"]},)",
      R"("kind":{"type":"fov_degrees","flag":"+cl_fovScale","min":70,"max":120,"base":70},)"
      R"("default_enabled":false,"default_value":{"type":"int","value":120})",
      fmt::format(R"("kind":{{"type":"string","flag":"+vasel_matchmaking_hostname",)"
                  R"("placeholder":"{0}"}},"default_enabled":true,)"
                  R"("default_value":{{"type":"string","value":"{0}"}})",
                  default_matchmaking_host()),
      R"("is_combo":true})",
      R"(["japanese","日语（需额外语音包）"])",
      "Vorn 默认 70°，可调到 120°。",
      "（1280×720、1920×1080、2560×1440 等）",
      R"("description_zh":"提高帧数（CPU≥6 核 + 高回报率外设推荐）。")",
      fmt::format(R"("description_zh":"Vasel 匹配服务器主机名。社区服默认使用 {}。")",
                  default_matchmaking_host()),
  };
  // The fragments are searched for separately, so their order in this table does not matter.
  for (const auto& fragment : fragments)
    EXPECT_NE(text.find(fragment), std::string::npos) << fragment;
  // Looks for a backslash followed by u: the Chinese texts must be written as plain UTF-8, not as
  // escapes.
  EXPECT_EQ(text.find("\\u"), std::string::npos);
  // Compact and complete: it reads back with every entry.
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["entries"].size(), 20u);
  // Only the lengths are compared, because nlohmann::json sorts object keys by default and so
  // writes them in another order. Equal lengths still show that the text is compact: one space
  // after a comma would make it a byte longer than the new dump.
  EXPECT_EQ(parsed.dump(-1, ' ', false).size(), text.size());
}

TEST(CatalogJson, is_the_same_bytes_on_every_call) {
  const std::string& first = launch_option_catalog_json();
  // Compares addresses, not content: the text is built once, and later calls return the same
  // string.
  EXPECT_EQ(&first, &launch_option_catalog_json());
  // Serialising again must give the same bytes, so the stored text cannot drift from the
  // catalogue.
  EXPECT_EQ(serialize_launch_option_catalog(launch_option_catalog()), first);
}

// No built-in entry is a float or dangerous; both are still written as the page expects.
TEST(CatalogJson, writes_float_kinds_values_and_danger_of_any_catalogue) {
  LaunchOptionCatalog catalog;
  catalog.categories = {{"c", "类"}};
  // 0.30000000000000004 is a different double from 0.3, so rounding to fewer digits would lose the
  // value. The maximum 2.0 is expected as a bare 2, without a fraction.
  catalog.entries.push_back(
      {.id = "gamma",
       .category = "c",
       .kind = option_kind::Float{.flag = "+gamma", .min = 0.5, .max = 2.0, .step = 0.1},
       .default_enabled = false,
       .default_value = OptionValue::of_float(0.30000000000000004),
       .label_zh = "伽马",
       .description_zh = "",
       .risk = OptionRisk::Danger,
       .conflicts_with = {}});
  // Covers a boolean default value, and a toggle without arguments, which must be written as an
  // empty array rather than left out.
  catalog.entries.push_back({.id = "flag",
                             .category = "c",
                             .kind = option_kind::Toggle{.args = {}, .is_combo = false},
                             .default_enabled = true,
                             .default_value = OptionValue::of_bool(true),
                             .label_zh = "",
                             .description_zh = "",
                             .risk = OptionRisk::None,
                             .conflicts_with = {"gamma"}});
  // Large magnitudes take an exponent with an explicit plus sign, so -1e21 becomes -1e+21. The
  // default 60.0 is written as 60, and only its "float" tag still tells the reader that it is not
  // an integer.
  catalog.entries.push_back(
      {.id = "big",
       .category = "c",
       .kind = option_kind::Float{.flag = "-b", .min = -1e21, .max = 1e300, .step = 1},
       .default_enabled = false,
       .default_value = OptionValue::of_float(60.0),
       .label_zh = "",
       .description_zh = "",
       .risk = OptionRisk::Caution,
       .conflicts_with = {}});
  // Compares the complete text, so key order, the commas between entries and the fields that are
  // empty are all fixed here, not just the numbers.
  EXPECT_EQ(
      serialize_launch_option_catalog(catalog),
      R"({"categories":[{"id":"c","label_zh":"类"}],"entries":[)"
      R"({"id":"gamma","category":"c","kind":{"type":"float","flag":"+gamma","min":0.5,"max":2,)"
      R"("step":0.1},"default_enabled":false,"default_value":{"type":"float",)"
      R"("value":0.30000000000000004},"label_zh":"伽马","description_zh":"","risk":"danger",)"
      R"("conflicts_with":[]},)"
      R"({"id":"flag","category":"c","kind":{"type":"toggle","args":[],"is_combo":false},)"
      R"("default_enabled":true,"default_value":{"type":"bool","value":true},"label_zh":"",)"
      R"("description_zh":"","risk":"none","conflicts_with":["gamma"]},)"
      R"({"id":"big","category":"c","kind":{"type":"float","flag":"-b","min":-1e+21,"max":1e+300,)"
      R"("step":1},"default_enabled":false,"default_value":{"type":"float","value":60},)"
      R"("label_zh":"","description_zh":"","risk":"caution","conflicts_with":[]}]})");
}

}  // namespace
}  // namespace qhv::launch
