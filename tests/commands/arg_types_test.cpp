// The argument readers of the pending subsystems' domain types, and the rejection detail.
#include <gtest/gtest.h>

#include "commands/args.h"
#include "config_sync/records.h"
#include "config_sync/config_game.h"
#include "offline/offline_source.h"

namespace qhv::commands {
namespace {

using config_sync::ConfigGame;
using config_sync::read_apply_config_request;
using config_sync::read_config_game;
using config_sync::read_config_game_list;
using offline::OfflineSource;
using offline::read_offline_source;

// A text that does not parse is recorded as a failure, and a default value is returned so that the
// caller never dereferences an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value{};
}

// Gives "accepted" when the reader takes the text, so an input that should be refused shows up as
// a plain text mismatch. It is a template so that readers with different result types can share
// it.
template <class R>
std::string error_of(R read, std::string_view text) {
  auto r = read(parse(text));
  if (r) return "accepted";
  return reader_detail(r.error());
}

TEST(OfflineSourceArg, reads_both_types_and_refuses_everything_else) {
  // The members may come in either order and the unknown one is ignored. The doubled backslash is
  // a JSON escape, so the path read has a single one.
  auto dir = read_offline_source(parse(R"({"path":"D:\\pkg","type":"directory","extra":1})"));
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ(*dir, (OfflineSource{OfflineSource::Type::Directory, "D:\\pkg"}));
  auto zip = read_offline_source(parse(R"({"type":"zip","path":"a.zip"})"));
  ASSERT_TRUE(zip.has_value());
  EXPECT_EQ(zip->type, OfflineSource::Type::Zip);

  // Besides the plain object, the type may be an object with one key whose value is null, and the
  // whole may be an array of type and path. Spaces around a path are kept.
  const std::vector<std::pair<std::string, OfflineSource>> other_forms = {
      {R"({"type":{"zip":null},"path":"a.zip"})", {OfflineSource::Type::Zip, "a.zip"}},
      {R"({"path":" p ","type":{"directory":null}})", {OfflineSource::Type::Directory, " p "}},
      {R"(["zip","b.zip"])", {OfflineSource::Type::Zip, "b.zip"}},
      {R"(["directory","D:/pkg"])", {OfflineSource::Type::Directory, "D:/pkg"}},
      {R"([{"zip":null},"c.zip"])", {OfflineSource::Type::Zip, "c.zip"}},
  };
  for (const auto& [text, source] : other_forms) {
    auto got = read_offline_source(parse(text));
    ASSERT_TRUE(got.has_value()) << text;
    EXPECT_EQ(*got, source) << text;
  }

  // The shape is judged before the name: {"zip":1} and an object with two keys are no variant
  // identifier at all, while {"rar":null} has the right shape and fails on its name. Arrays go the
  // same way: one or three elements give a length error, but ["rar","a"] has two and so reaches
  // the unknown variant. A null path is a wrong type, not a missing field.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"type":"rar","path":"a.rar"})", "unknown variant `rar`, expected `directory` or `zip`"},
      {R"({"type":"Zip","path":"a.zip"})", "unknown variant `Zip`, expected `directory` or `zip`"},
      {R"({"path":"a.zip"})", "missing field `type`"},
      {R"({"type":"zip"})", "missing field `path`"},
      {R"({"type":"zip","path":null})", "invalid type: null, expected a string"},
      {R"({"type":"zip","type":"zip","path":"a"})", "duplicate field `type`"},
      {R"("zip")", "invalid type: string \"zip\", expected internally tagged enum OfflineSource"},
      {R"({"type":{"zip":1},"path":"a"})", "invalid type: map, expected variant identifier"},
      {R"({"type":{"zip":null,"directory":null},"path":"a"})", "invalid type: map, expected variant identifier"},
      {R"({"type":{"rar":null},"path":"a"})", "unknown variant `rar`, expected `directory` or `zip`"},
      {R"({"type":1,"path":"a"})", "invalid type: integer `1`, expected variant identifier"},
      {R"(["zip"])", "invalid length 1, expected tuple variant OfflineSource with 2 elements"},
      {R"(["zip","a","b"])", "invalid length 3, expected tuple variant OfflineSource with 2 elements"},
      {R"(["rar","a"])", "unknown variant `rar`, expected `directory` or `zip`"},
      {R"(["zip",1])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& [text, error] : refused)
    EXPECT_EQ(error_of(read_offline_source, text), error) << text;
}

TEST(ConfigGameArg, reads_the_two_editions_by_their_exact_names) {
  EXPECT_EQ(read_config_game(parse(R"("vorn")")), ConfigGame::Vorn);
  EXPECT_EQ(read_config_game(parse(R"("qv")")), ConfigGame::Qv);
  // Names are compared with their case, and the message repeats the name as it was given.
  EXPECT_EQ(error_of(read_config_game, R"("QV")"), "unknown variant `QV`, expected `vorn` or `qv`");
  EXPECT_EQ(error_of(read_config_game, "1"), "invalid type: integer `1`, expected enum ConfigGame");
  auto list = read_config_game_list(parse(R"(["qv","vorn","qv"])"));
  ASSERT_TRUE(list.has_value());
  // The list keeps its order and its repeated entry; nothing is sorted or merged.
  EXPECT_EQ(*list, (std::vector<ConfigGame>{ConfigGame::Qv, ConfigGame::Vorn, ConfigGame::Qv}));
  // One bad element refuses the whole list, even after a good one.
  EXPECT_EQ(error_of(read_config_game_list, R"(["qv","x"])"),
            "unknown variant `x`, expected `vorn` or `qv`");
}

TEST(ApplyConfigRequestArg, needs_its_five_members_with_their_types) {
  // The lists inside the preview may be empty, as they are here.
  const std::string good =
      R"({"content":"c","selected_keys":["a"],"target_games":["qv"],"expected_preview":{"content_sha256":"d","selected_keys":[],"targets":[]},"source_label":"s"})";
  EXPECT_EQ(error_of(read_apply_config_request, good), "accepted");
  // Leaving expected_preview out and setting it to null give different errors: the first is a
  // missing field, the second a wrong type. An array with the five values in order is refused,
  // unlike the array form that the offline source reader takes.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"content":"c","selected_keys":[],"target_games":[],"source_label":"s"})",
       "missing field `expected_preview`"},
      {R"({"content":"c","selected_keys":[],"target_games":[],"expected_preview":null,"source_label":"s"})",
       "invalid type: null, expected struct ConfigApplyPreview"},
      {R"({"content":"c","selected_keys":[],"target_games":["pc"],"expected_preview":{},"source_label":"s"})",
       "unknown variant `pc`, expected `vorn` or `qv`"},
      {R"({"content":1,"selected_keys":[],"target_games":[],"expected_preview":{},"source_label":"s"})",
       "invalid type: integer `1`, expected a string"},
      {R"(["c",[],[],{},"s"])", "invalid type: sequence, expected struct ApplyConfigRequest"},
  };
  for (const auto& [text, error] : refused) {
    EXPECT_EQ(error_of(read_apply_config_request, text), error) << text;
  }
}

TEST(ReaderDetail, drops_only_a_trailing_position) {
  EXPECT_EQ(reader_detail({"missing field `x` at line 1 column 12"}), "missing field `x`");
  EXPECT_EQ(reader_detail({"a text about line 3"}), "a text about line 3");
  EXPECT_EQ(reader_detail({"x at line 1 column 2 more"}), "x at line 1 column 2 more");
}

}  // namespace
}  // namespace qhv::commands
