// The records' JSON forms: compact and pretty writing, and the two readers.
#include <gtest/gtest.h>

#include <regex>

#include "config_sync/records.h"

namespace qhv::config_sync {
namespace {

// The error text without its " at line L column C" tail (asserted to be there).
template <class T>
std::string refusal(const json::Read<T>& read) {
  // An unexpected success becomes ordinary text, so it shows up as a mismatch in the caller's
  // comparison.
  if (read) return "accepted";
  // The pattern is built once for each record type and reused over all the cases of a table.
  static const std::regex position(" at line [0-9]+ column [0-9]+$");
  // The position is required but its numbers are not compared, so the cases need not be recounted
  // when a test text changes.
  EXPECT_TRUE(std::regex_search(read.error().message, position)) << read.error().message;
  return std::regex_replace(read.error().message, position, "");
}

template <class T>
std::string compact(const T& record) {
  // A failed write is recorded here and gives an empty text, so the caller's comparison fails too
  // and the test can go on.
  auto text = write_record_json(record, JsonLayout::Compact);
  EXPECT_TRUE(text.has_value());
  return text ? *text : "";
}

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  // The text must be valid JSON. Use this only where the record reader, not the JSON parser, is
  // under test.
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value{};
}

// The sample covers the extremes of a preview: a key with two current values, a key with none, and
// a target with no files or items. It is compared field by field after a round trip, so each
// nested record takes part.
ConfigApplyPreview sample_preview() {
  ApplyPreviewItem replace{"mouse_sensitivity", "鼠标灵敏度", ConfigSection::MouseKeyboard, "2.5",
                           {"2.5", "3"}, PreviewStatus::Replace};
  ApplyPreviewItem missing{"cl_fovScale", "视野（FOV）", ConfigSection::Fov, "1.1", {},
                           PreviewStatus::Missing};
  // The size is the largest 64-bit unsigned number, which a detour through a double would change.
  // The counts are those of replace, unchanged, missing and conflict: the first item counts as
  // replaced and, with the two values 2.5 and 3, as a conflict as well.
  TargetApplyPreview qv{ConfigGame::Qv,
                        {{"/s/Vorn_fnf/local/settings.cfg", std::string(64, 'a'), 18446744073709551615u}},
                        1, 0, 1, 1, {replace, missing}};
  TargetApplyPreview vorn{ConfigGame::Vorn, {}, 0, 0, 0, 0, {}};
  return {std::string(64, 'f'), {"mouse_sensitivity", "cl_fovScale"}, {qv, vorn}};
}

ConfigBackupRecord sample_backup() {
  // The total matches the size of the one file, so a test that clears the files also sets the
  // total to zero.
  return {"0b5c3f5e-3c1a-4d2b-9e8f-0123456789ab", ConfigGame::Vorn, 1700000000123, "手动备份",
          "manual", {{"local/settings.cfg", std::string(64, 'b'), 3}}, 3};
}

TEST(RecordsWrite, compact_form_has_the_members_in_order_and_no_whitespace) {
  // An absent value is written as null and empty lists as [], so the members are the same for
  // every entry.
  GameConfigEntry absent{"mouse_sensitivity", "鼠标灵敏度", ConfigSection::MouseKeyboard, false, std::nullopt,
                         {}, {}, false};
  EXPECT_EQ(compact(absent),
            R"({"key":"mouse_sensitivity","label":"鼠标灵敏度","section":"mouse_keyboard","present":false,"value":null,"values":[],"locations":[],"conflict":false})");
  // With two different texts for one key there is no single value, so value stays empty while both
  // texts are listed.
  GameConfigEntry conflicting{"cl_fovScale", "视野（FOV）", ConfigSection::Fov, true, std::nullopt,
                              {"1", "1.0"}, {"local/settings.cfg"}, true};
  // The copy turns the conflict into an agreed value, which shows the same member as a string and
  // not null.
  GameConfigEntry single = conflicting;
  single.value = "1";
  single.values = {"1"};
  single.conflict = false;
  EXPECT_EQ(compact(single),
            R"({"key":"cl_fovScale","label":"视野（FOV）","section":"fov","present":true,"value":"1","values":["1"],"locations":["local/settings.cfg"],"conflict":false})");

  GameConfigScanResult scan;
  // The record holds vorn before qv and is written in that order. The conflicting entry from above
  // goes in here, so its null value is checked within the full scan.
  scan.vorn = {ConfigGame::Vorn, true, "/s/Vorn", {{"/s/Vorn/local/settings.cfg", "ab", 0}}, {conflicting}};
  scan.qv = {ConfigGame::Qv, false, "/s/Vorn_fnf", {}, {}};
  EXPECT_EQ(compact(scan),
            R"({"vorn":{"game":"vorn","detected":true,"root_path":"/s/Vorn","files":[{"path":"/s/Vorn/local/settings.cfg","sha256":"ab","size":0}],"entries":[{"key":"cl_fovScale","label":"视野（FOV）","section":"fov","present":true,"value":null,"values":["1","1.0"],"locations":["local/settings.cfg"],"conflict":true}]},"qv":{"game":"qv","detected":false,"root_path":"/s/Vorn_fnf","files":[],"entries":[]}})");

  // The expected text is a raw string, so each \" and \n in it is a backslash and a letter or
  // quote: the line break inside the content must be escaped.
  EXPECT_EQ(compact(GeneratedConfigContent{ConfigGame::Qv, "a \"1\"\nb \"2\"", {"a", "b"}, true, false, true}),
            R"({"source_game":"qv","content":"a \"1\"\nb \"2\"","keys":["a","b"],"has_mouse":true,"has_controller":false,"has_fov":true})");
  // The first target has no backup and still writes backup_id, as null.
  EXPECT_EQ(compact(ApplyConfigResult{{{ConfigGame::Qv, 0, 2, 1, std::nullopt},
                                       {ConfigGame::Vorn, 1, 0, 0, "id-1"}}}),
            R"({"targets":[{"game":"qv","replaced":0,"unchanged":2,"missing":1,"backup_id":null},{"game":"vorn","replaced":1,"unchanged":0,"missing":0,"backup_id":"id-1"}]})");
  // Only the start is compared here. The rest of the form is covered by the test that reads this
  // same preview back.
  EXPECT_TRUE(compact(sample_preview())
                  .starts_with(R"({"content_sha256":")" + std::string(64, 'f') +
                               R"(","selected_keys":["mouse_sensitivity","cl_fovScale"],"targets":[{"game":"qv","files":[{"path":"/s/Vorn_fnf/local/settings.cfg","sha256":")"))
      << compact(sample_preview());
}

TEST(RecordsWrite, texts_escape_only_what_json_requires) {
  ConfigBackupRecord record = sample_backup();
  // This mixes characters that JSON requires to be escaped with ones it allows as they are: 0x7f,
  // the slash and Chinese text.
  record.label = "a\"b\\c\nd\t\x01\x1f\x7f/中文";
  record.files.clear();
  record.total_size = 0;
  const std::string escaped = R"("label":"a\"b\\c\nd\t\u0001\u001f)" "\x7f" R"(/中文")";
  EXPECT_NE(compact(record).find(escaped), std::string::npos) << compact(record);
  auto pretty = write_record_json(record, JsonLayout::Pretty);
  ASSERT_TRUE(pretty.has_value());
  EXPECT_NE(pretty->find(R"("label": "a\"b\\c\nd\t\u0001\u001f)" "\x7f" R"(/中文")"), std::string::npos);

  // Text that is not UTF-8 cannot be written.
  record.label = "\xff";
  auto bad = write_record_json(record, JsonLayout::Compact);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind(), ErrorKind::Other);
  EXPECT_TRUE(bad.error().text().starts_with("JSON 解析: ")) << bad.error().text();
}

TEST(RecordsWrite, the_manifest_is_pretty_with_two_spaces_and_no_final_line_break) {
  auto text = write_record_json(sample_backup(), JsonLayout::Pretty);
  ASSERT_TRUE(text.has_value());
  // The raw string begins at the brace and ends at the brace, so a final line break in the output
  // would fail the comparison. Its own indentation is part of the expected text and must not be
  // reformatted.
  EXPECT_EQ(*text, R"({
  "id": "0b5c3f5e-3c1a-4d2b-9e8f-0123456789ab",
  "game": "vorn",
  "created_at_ms": 1700000000123,
  "label": "手动备份",
  "operation_source": "manual",
  "files": [
    {
      "relative_path": "local/settings.cfg",
      "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
      "size": 3
    }
  ],
  "total_size": 3
})");
  ConfigBackupRecord empty = sample_backup();
  empty.files.clear();
  empty.total_size = 0;
  auto empty_text = write_record_json(empty, JsonLayout::Pretty);
  ASSERT_TRUE(empty_text.has_value());
  // An empty list stays on one line even in the pretty form.
  EXPECT_NE(empty_text->find("\n  \"files\": [],\n  \"total_size\": 0\n}"), std::string::npos) << *empty_text;
}

TEST(ManifestRead, reads_back_what_was_written_and_skips_unknown_members) {
  // The reader has to accept both layouts, as whitespace carries no meaning.
  for (JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact}) {
    auto text = write_record_json(sample_backup(), layout);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(read_config_backup_record(*text), sample_backup());
  }
  // This text tests what the reader tolerates: blanks around the object, unknown members at two
  // levels, one of them nested, file members in another order, and empty texts. The time is the
  // largest 64-bit unsigned number and must arrive exactly.
  auto added = read_config_backup_record(
      R"( {"note":{"by":["hand"]},"id":"x","game":"qv","created_at_ms":18446744073709551615,"label":"","operation_source":"restore:y","files":[{"size":0,"extra":null,"relative_path":"profile/profile.cfg","sha256":""}],"total_size":0} )"
      "\r\n\t");
  ASSERT_TRUE(added.has_value()) << added.error().message;
  EXPECT_EQ(added->created_at_ms, 18446744073709551615u);
  EXPECT_EQ(added->game, ConfigGame::Qv);
  EXPECT_EQ(added->files.at(0).relative_path, "profile/profile.cfg");
}

TEST(ManifestRead, refuses_wrong_types_values_words_and_bytes) {
  // This text is valid, and each case changes one place in it, so a refusal can only come from
  // that change.
  const std::string good =
      R"({"id":"x","game":"vorn","created_at_ms":5,"label":"l","operation_source":"manual","files":[],"total_size":0})";
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    // Only the first match is replaced, and the searched text must occur: otherwise find returns
    // npos and replace throws. "5" is usable because the digit occurs once, as the time.
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // A number is judged by how it is written. -0 is refused although it equals zero, 1e2 counts as
  // floating point although it is a whole number, and 18446744073709551616, one above the largest
  // u64, is reported as floating point too. Edition words are case-sensitive, and a repeated
  // member is an error here. The last text holds an overlong encoding of the slash, which UTF-8
  // forbids.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {with("5", "-1"), "invalid value: integer `-1`, expected u64"},
      {with("5", "-0"), "invalid value: integer `-0`, expected u64"},
      {with("5", "1.5"), "invalid type: floating point `1.5`, expected u64"},
      {with("5", "1e2"), "invalid type: floating point `1e2`, expected u64"},
      {with("5", R"("5")"), R"(invalid type: string "5", expected u64)"},
      {with("5", "null"), "invalid type: null, expected u64"},
      {with("5", "18446744073709551616"), "invalid type: floating point `18446744073709551616`, expected u64"},
      {with(R"("vorn")", R"("Vorn")"), "unknown variant `Vorn`, expected `vorn` or `qv`"},
      {with(R"("vorn")", "0"), "invalid type: integer `0`, expected enum ConfigGame"},
      {with(R"("vorn")", R"({"vorn":null})"), "invalid type: map, expected enum ConfigGame"},
      {with(R"("l")", "null"), "invalid type: null, expected a string"},
      {with("[]", "null"), "invalid type: null, expected a sequence"},
      {with("[]", "[{}]"), "missing field `relative_path`"},
      {with(R"("label":"l",)", ""), "missing field `label`"},
      {with(R"("id":"x")", R"("id":"x","id":"x")"), "duplicate field `id`"},
      {R"(["x","vorn",5,"l","manual",[],0])", "invalid type: sequence, expected struct ConfigBackupRecord"},
      {"null", "invalid type: null, expected struct ConfigBackupRecord"},
      {good + "x", "syntax error while parsing value - invalid literal; last read: '0}x'; expected end of input"},
      {good + "{}", "syntax error while parsing value - unexpected '{'; expected end of input"},
      {"\xEF\xBB\xBF" + good, "unexpected byte-order mark"},
      {with(R"("l")", "\"\xC0\xAF\""), ""},  // the reader's own words; only the refusal matters
  };
  for (const auto& [text, error] : cases) {
    const std::string got = refusal(read_config_backup_record(text));
    // This is checked apart from the exact text, so that a case with no expected words still has
    // to be refused.
    EXPECT_NE(got, "accepted") << text;
    if (!error.empty()) {
      EXPECT_EQ(got, error) << text;
    }
  }
}

TEST(RequestRead, a_preview_sent_back_unchanged_reads_equal_field_for_field) {
  // The request selects one key and the preview in it lists two. The reader accepts that, since it
  // checks form and types and does not compare the two.
  const ConfigApplyPreview preview = sample_preview();
  // The preview is inserted as the very text the writer produced, so this also ties the writer's
  // member names to the ones the reader looks for.
  const std::string request = R"({"content":"mouse_sensitivity \"2.5\"","selected_keys":["mouse_sensitivity"],"target_games":["qv","vorn"],"expected_preview":)" +
                              compact(preview) + R"(,"source_label":"社区档案"})";
  auto read = read_apply_config_request(parse(request));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  // The equality covers the file size of 18446744073709551615, so the number has to survive both
  // the parsed tree and the record.
  EXPECT_EQ(read->expected_preview, preview);
  EXPECT_EQ(read->target_games, (std::vector<ConfigGame>{ConfigGame::Qv, ConfigGame::Vorn}));
  EXPECT_EQ(read->content, "mouse_sensitivity \"2.5\"");
  EXPECT_EQ(read->source_label, "社区档案");
}

TEST(RequestRead, extra_members_at_any_level_are_skipped_and_a_repeated_member_counts_once) {
  // For a repeated member the last value counts: content goes from "old" to "c", and
  // conflict_count from 0 to 2. The manifest reader differs, as it refuses duplicates. Unknown
  // members appear in the request, the preview, a file and an item.
  const std::string request = R"({"x":1,"content":"old","content":"c","selected_keys":[],"target_games":[],"source_label":"s",
    "expected_preview":{"content_sha256":"d","selected_keys":[],"more":{"a":[1]},"targets":[{"game":"qv","files":[{"path":"p","sha256":"h","size":1,"mtime":3}],
    "replace_count":0,"unchanged_count":1,"missing_count":0,"conflict_count":0,"conflict_count":2,
    "items":[{"key":"k","label":"l","section":"fov","desired":"1","current_values":["1"],"status":"unchanged","why":null}]}]}})";
  // The text goes through the JSON parser first, and the reader gets the parsed value rather than
  // the text.
  auto read = read_apply_config_request(parse(request));
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(read->content, "c");
  const TargetApplyPreview& target = read->expected_preview.targets.at(0);
  EXPECT_EQ(target.conflict_count, 2u);
  EXPECT_EQ(target.files, (std::vector<ConfigFileFingerprint>{{"p", "h", 1}}));
  EXPECT_EQ(target.items.at(0).status, PreviewStatus::Unchanged);
  EXPECT_EQ(target.items.at(0).section, ConfigSection::Fov);
}

TEST(RequestRead, refuses_null_previews_missing_fields_wrong_words_and_bad_counts) {
  // The target is kept apart because the first case below needs its exact text to find and replace
  // the whole preview.
  const std::string target =
      R"({"game":"qv","files":[],"replace_count":0,"unchanged_count":0,"missing_count":0,"conflict_count":0,"items":[]})";
  const std::string good = R"({"content":"c","selected_keys":["k"],"target_games":["qv"],"expected_preview":{"content_sha256":"d","selected_keys":[],"targets":[)" +
                           target + R"(]},"source_label":"s"})";
  // Only the first match changes. selected_keys occurs in both the request and the preview, so the
  // cases search for it together with ["k"], which only the request has.
  auto with = [&](std::string_view from, std::string_view to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // This fills the empty items list with one item that is valid except for the two words passed
  // in, so a single wrong word is the only fault.
  auto item = [&](std::string_view section, std::string_view status) {
    return with(R"("items":[])", R"("items":[{"key":"k","label":"l","section":")" + std::string(section) +
                                     R"(","desired":"1","current_values":[],"status":")" +
                                     std::string(status) + R"("}])");
  };
  // The item case that changes desired calls the helper twice. Both calls build the same text, so
  // the offset found in one fits the other, and 13 is the length of "desired":"1" with its quotes.
  // The final case shows that a sequence is refused even when its values stand in the order of the
  // fields.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {with(R"({"content_sha256":"d","selected_keys":[],"targets":[)" + target + "]}", "null"),
       "invalid type: null, expected struct ConfigApplyPreview"},
      {with(R"(,"source_label":"s")", ""), "missing field `source_label`"},
      {with(R"(["qv"])", R"(["QV"])"), "unknown variant `QV`, expected `vorn` or `qv`"},
      {with(R"("replace_count":0)", R"("replace_count":-1)"), "invalid value: integer `-1`, expected u64"},
      {with(R"("replace_count":0)", R"("replace_count":1.5)"), "invalid type: floating point `1.5`, expected u64"},
      {with(R"("replace_count":0)", R"("replace_count":-0)"), "invalid value: integer `-0`, expected u64"},
      {with(R"("missing_count":0,)", ""), "missing field `missing_count`"},
      {with(R"("selected_keys":["k"])", R"("selected_keys":null)"), "invalid type: null, expected a sequence"},
      {with(R"("selected_keys":["k"])", R"("selected_keys":[1])"), "invalid type: integer `1`, expected a string"},
      {item("Fov", "missing"),
       "unknown variant `Fov`, expected one of `mouse_keyboard`, `controller`, `fov`"},
      {item("fov", "added"), "unknown variant `added`, expected one of `replace`, `unchanged`, `missing`"},
      {item("fov", "missing").replace(item("fov", "missing").find(R"("desired":"1")"), 13, R"("desired":1)"),
       "invalid type: integer `1`, expected a string"},
      {R"(["c",["k"],["qv"],{},"s"])", "invalid type: sequence, expected struct ApplyConfigRequest"},
  };
  for (const auto& [text, error] : cases) {
    // Each text is valid JSON, so the refusal comes from the reader. The helper wants a position
    // as well, so errors found in an already parsed value must still carry one.
    EXPECT_EQ(refusal(read_apply_config_request(parse(text))), error) << text;
  }
  // The largest u64 is the upper edge of the accepted range and must arrive without rounding.
  auto max = read_apply_config_request(parse(with(R"("replace_count":0)", R"("replace_count":18446744073709551615)")));
  ASSERT_TRUE(max.has_value()) << max.error().message;
  EXPECT_EQ(max->expected_preview.targets.at(0).replace_count, 18446744073709551615u);
}

}  // namespace
}  // namespace qhv::config_sync
