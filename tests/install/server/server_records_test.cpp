// Strict reading of the two server documents: the dashboard answer and checksums.json.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_stream.h"
#include "install/server/dashboard.h"
#include "install/server/manifest.h"

namespace qhv::install {
namespace {

// These tests feed literal bodies to the two readers and compare the outcome: an accepted record,
// a refusal, or an exact error text. The dashboard half runs the envelope parser, then the step
// that turns a body into a config or a worded error, then the writer. The manifest half checks
// plain parsing, the agreement of its two readers, and the path and duplicate rules applied once a
// body has parsed. This helper wraps a data value in a well-formed success envelope, so a refusal
// of the result can only come from the data part.
std::string envelope_with(std::string_view data) {
  return std::string(R"({"code":"0000","msg":"ok","data":)") + std::string(data) + "}";
}

// Strictness is pinned at two levels, first the envelope's own shape and then the record under its
// data key.
TEST(DashboardReading, refuses_any_wrong_type_null_or_repeated_key_anywhere) {
  // Each body breaks one rule. In the array form the order is code, data, msg, so one element
  // lacks data and four are one too many. The byte C3 opens a two-byte UTF-8 sequence that 28
  // cannot finish, and a leading byte order mark is refused too.
  const std::string_view bad_bodies[] = {
      R"({"code":0,"data":{}})",                 // numeric code
      R"({"code":null,"data":{}})",
      R"({"code":"0000","msg":null,"data":{}})",
      R"({"code":"0000","code":"0000","data":{}})",
      R"({"code":"0000","data":{},"data":{}})",
      R"({"code":"0000","data":[]} x)",          // text after the value
      R"({"code":"0000","data":"x"})",
      R"(["0000"])",                             // array form without data
      R"(["0000",{},"m","extra"])",
      "\xEF\xBB\xBF{\"code\":\"0000\",\"data\":{}}",
      "{\"code\":\"0000\",\"msg\":\"\xC3\x28\",\"data\":{}}",
      "",
  };
  for (std::string_view body : bad_bodies) {
    EXPECT_FALSE(parse_api_envelope(body).has_value()) << body;
  }
  const std::string_view bad_data[] = {
      R"({"docs_url":null})",
      R"({"force_update":"true"})",
      R"({"force_update":1})",
      R"({"patches":null})",
      R"({"rules":null})",
      R"({"announcement":null})",
      R"({"announcement":"hello"})",
      R"({"patches":[{"size":-1}]})",
      R"({"patches":[{"size":1.5}]})",
      R"({"patches":[{"size":1e3}]})",
      R"({"patches":[{"size":18446744073709551616}]})",
      R"({"patches":[{"url":"a","url":"b"}]})",
      R"({"rules":[{"icon":1}]})",
      R"({"rules":[["i","t","x"]]})",
      R"({"announcement":{"title":"a","title":"b"}})",
      R"({"game_version":"1","game_version":"2"})",
      R"({"game_version":1.0})",
  };
  for (std::string_view data : bad_data) {
    EXPECT_FALSE(parse_api_envelope(envelope_with(data)).has_value()) << data;
  }
}

TEST(DashboardReading, absent_keys_take_defaults_and_unknown_keys_are_skipped) {
  // The key extra appears twice, once as null, and the body still parses: the type and repetition
  // rules bind known keys only. The same goes for foo inside a patch.
  auto envelope = parse_api_envelope(envelope_with(
      R"({"extra":null,"game_version":"1.0.1","extra":[1],"patches":[{"from_version":"a","foo":{}}],
          "announcement":{"title":"T"},"rules":[{"text":"be nice"}]})"));
  ASSERT_TRUE(envelope.has_value()) << envelope.error().message;
  ASSERT_TRUE(envelope->data.has_value());
  const DashboardConfig& c = *envelope->data;
  EXPECT_EQ(c.game_version, "1.0.1");
  EXPECT_EQ(c.download_domain, "");
  EXPECT_FALSE(c.force_update);
  ASSERT_EQ(c.patches.size(), 1u);
  // Fields stand in the order from_version, to_version, url, checksum, size, so only the first was
  // given and the rest are empty or zero.
  EXPECT_EQ(c.patches[0], (PatchEntry{"a", "", "", "", 0}));
  EXPECT_EQ(c.announcement, (Announcement{"T", ""}));
  ASSERT_EQ(c.rules.size(), 1u);
  EXPECT_EQ(c.rules[0], (RuleEntry{"", "be nice"}));
}

// Null is tolerated in one place, the envelope's data, where it reads the same as a missing key.
// The reader accepts both and leaves the judgement to dashboard_config_from_body.
TEST(DashboardReading, envelope_data_may_be_absent_or_null_and_records_may_be_arrays) {
  auto absent = parse_api_envelope(R"({"code":"0001"})");
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(absent->code, "0001");
  EXPECT_FALSE(absent->data.has_value());
  EXPECT_EQ(absent->msg, "");

  // The spaces around the object matter too: blanks before and after the value are not trailing
  // text.
  auto null_data = parse_api_envelope(R"( {"code":"0000","data":null} )");
  ASSERT_TRUE(null_data.has_value());
  EXPECT_FALSE(null_data->data.has_value());

  // Records are read by position at every depth: the outer array is code then data, the sixth data
  // element is force_update, and patches, announcement and rules are arrays in turn. The trailing
  // msg is left out, which is allowed.
  auto arrays = parse_api_envelope(
      R"(["0000", ["off","dl.example","docs","2.0","up",true,"1.0",[["a","b","u","ab",7]],["T","C"],[["!","r"]]]])");
  ASSERT_TRUE(arrays.has_value()) << arrays.error().message;
  ASSERT_TRUE(arrays->data.has_value());
  EXPECT_EQ(arrays->data->download_domain, "dl.example");
  EXPECT_TRUE(arrays->data->force_update);
  EXPECT_EQ(arrays->data->patches.at(0), (PatchEntry{"a", "b", "u", "ab", 7}));
  EXPECT_EQ(arrays->data->announcement, (Announcement{"T", "C"}));
  EXPECT_EQ(arrays->data->rules.at(0), (RuleEntry{"!", "r"}));

  // A data array may stop early: "off" fills the first field, offline_package_url, and the later
  // ones keep their defaults. The envelope is stricter, since its array form must reach data.
  auto short_array = parse_api_envelope(R"(["0000", ["off"]])");
  ASSERT_TRUE(short_array.has_value());
  EXPECT_EQ(short_array->data->offline_package_url, "off");
  EXPECT_EQ(short_array->data->game_version, "");

  // In the array form null still fills the data position, so this passes where a lone code element
  // is refused.
  auto null_in_array = parse_api_envelope(R"(["0000", null])");
  ASSERT_TRUE(null_in_array.has_value());
  EXPECT_FALSE(null_in_array->data.has_value());
}

// Three outcomes are told apart in a fixed order: a body that does not decode, then a code other
// than success, then missing data.
TEST(DashboardReading, body_errors_check_code_before_data) {
  struct Case {
    std::string_view body;
    std::string_view message;
  };
  // The first two cases also lack data, yet the message quotes code and msg, which shows the code
  // is judged first. The comparison is exact: "0000 " with a trailing space is an error code, and
  // the space survives into the text. An absent code or msg prints as nothing.
  const Case cases[] = {
      {R"({"code":"0001","msg":"维护中"})", "数据面板错误 code=0001 msg=维护中"},
      {R"({"msg":"m"})", "数据面板错误 code= msg=m"},
      {R"({"code":"0000 ","data":{}})", "数据面板错误 code=0000  msg="},
      {R"({"code":"0000"})", "数据面板响应缺少 data 字段"},
      {R"({"code":"0000","data":null})", "数据面板响应缺少 data 字段"},
      {R"({"code":0,"data":{}})", "解析数据面板响应失败: error decoding response body"},
      {R"({"code":"0000","data":{}}{})", "解析数据面板响应失败: error decoding response body"},
  };
  // All three outcomes share the Http kind, so only the text distinguishes them.
  for (const Case& c : cases) {
    auto r = dashboard_config_from_body(c.body);
    ASSERT_FALSE(r.has_value()) << c.body;
    EXPECT_EQ(r.error().kind(), ErrorKind::Http);
    EXPECT_EQ(r.error().text(), c.message);
  }
  // A trailing line break and blank are accepted, and an empty data object counts as present,
  // giving a config of pure defaults.
  auto ok = dashboard_config_from_body("{\"code\":\"0000\",\"data\":{}}\r\n ");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, DashboardConfig{});
}

// Within its byte cap a dashboard answer can hold far more values than a tree should: the
// records are read one by one and values under unknown keys are skipped unbuilt.
TEST(DashboardReading, an_answer_of_many_values_is_read_without_a_tree) {
  std::string zeros;
  std::string rules;
  // The separator goes before each element except the first, so the list has no stray comma. This
  // array alone already holds kDashboardMaxValues numbers, before any rule is counted.
  for (std::size_t i = 0; i < json::kDashboardMaxValues; ++i) zeros += i ? ",0" : "0";
  for (std::size_t i = 0; i < json::kDashboardMaxValues / 4; ++i) rules += i ? R"(,{"text":"r"})" : R"({"text":"r"})";
  const std::string many = R"({"code":"0000","data":{"unknown":[)" + zeros + R"(],"rules":[)" + rules + "]}}";
  // The body must stay under the byte cap, or the read below would be refused for its length and
  // say nothing about the number of values.
  ASSERT_LT(many.size(), json::kDashboardMaxBytes);
  auto read = dashboard_config_from_body(many);
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(read->rules.size(), json::kDashboardMaxValues / 4);
  EXPECT_EQ(read->rules.back().text, "r");
  // The stray 5 comes after every valid rule, so the error shows that a bad element is still
  // caught at the very end of a long list.
  auto refused = parse_api_envelope(R"({"code":"0000","data":{"rules":[)" + rules + ",5]}}");
  ASSERT_FALSE(refused.has_value());
  // Only the start of the message is compared, leaving the rest of its wording open.
  EXPECT_TRUE(refused.error().message.starts_with("invalid type: integer `5`, expected struct RuleEntry"))
      << refused.error().message;
}

// Comparing dumped text pins the key order as well as the values. An object type that sorts its
// keys would put announcement first and fail here.
TEST(DashboardWriting, writes_every_key_in_order_even_for_defaults) {
  EXPECT_EQ(dashboard_config_to_json(DashboardConfig{}).dump(),
            R"({"offline_package_url":"","download_domain":"","docs_url":"","launcher_version":"",)"
            R"("launcher_update_url":"","force_update":false,"game_version":"","patches":[],)"
            R"("announcement":{"title":"","content":""},"rules":[]})");

  DashboardConfig c;
  c.force_update = true;
  // The size is the largest unsigned 64-bit value, so a detour through a signed or floating type
  // would change the digits written.
  c.patches.push_back({"1.0", "1.1", "https://p.example/a.zip", "AB", 18446744073709551615u});
  c.announcement = {"公告", "line\n\"two\""};
  c.rules.push_back({"⚠", "规则"});
  EXPECT_EQ(dashboard_config_to_json(c).dump(),
            R"({"offline_package_url":"","download_domain":"","docs_url":"","launcher_version":"",)"
            R"("launcher_update_url":"","force_update":true,"game_version":"",)"
            R"("patches":[{"from_version":"1.0","to_version":"1.1","url":"https://p.example/a.zip",)"
            R"("checksum":"AB","size":18446744073709551615}],)"
            R"("announcement":{"title":"公告","content":"line\n\"two\""},)"
            R"("rules":[{"icon":"⚠","text":"规则"}]})");
}

// Shared by two tests: one expects parse_game_manifest to refuse every entry, the other expects
// both underlying readers to agree on them. Unlike the dashboard, a record here may not be an
// array. The last entry holds the byte FF, which never occurs in UTF-8.
const std::string_view kRefusedManifests[] = {
    R"({"files":null})",
    R"({"files":{}})",
    R"({"game_version":null})",
    R"({"game_version":1})",
    R"({"blog_slug":false})",
    R"({"languages":["a",1]})",
    R"({"languages":"schinese"})",
    R"({"files":[{"path":"a","checksum":null}]})",
    R"({"files":[{"path":"a","parts":null}]})",
    R"({"files":[{"path":"a","size":-1}]})",
    R"({"files":[{"path":"a","size":1.5}]})",
    R"({"files":[{"path":"a","size":1e3}]})",
    R"({"files":[{"path":"a","optional":"true"}]})",
    R"({"files":[{"path":"a","language":null}]})",
    R"({"files":[{"path":"a","path":"b"}]})",
    R"({"files":[{"path":"a","parts":[{"path":"p","size":1,"size":2}]}]})",
    R"({"files":[{"path":"a","parts":[{"path":"p","checksum":5}]}]})",
    R"({"files":[["a","ab",1]]})",  // records are objects only
    R"({"files":[{"path":"a"},7]})",
    R"({"files":[],"files":[]})",
    R"({} {})",
    R"([])",
    "{\"game_version\":\"\xFF\"}",
};

TEST(ManifestReading, refuses_any_wrong_type_null_or_repeated_key_anywhere) {
  for (std::string_view text : kRefusedManifests) {
    EXPECT_FALSE(parse_game_manifest(text).has_value()) << text;
  }
}

// The fast reader on its own (parse_game_manifest falls back to the field tables when it
// refuses): the tables' verdict and record, the tables read from the document's tree.
TEST(ManifestReading, the_event_reader_reads_and_refuses_as_the_field_tables_do) {
  // The enclosing object adds a level, so these texts nest 256 and 257 deep. The loop below asks
  // for the same verdict from both readers at each depth.
  const std::string nested_255 = R"({"x":)" + std::string(255, '[') + std::string(255, ']') + "}";
  const std::string nested_256 = R"({"x":)" + std::string(256, '[') + std::string(256, ']') + "}";
  // These probe spots where a streaming reader could drift from a tree: known names nested under
  // unknown keys, keys spelled with escapes, number extremes and odd endings. The explicit length
  // 13 keeps the final NUL byte, which a plain literal conversion would drop. The two nested
  // strings are only viewed, so they must outlive this table.
  const std::string_view more[] = {
      R"({"game_version":"1.2.3-live","entries":[{"path":"x"}],"unknown":null,"unknown":1,
          "blog_slug":"release-1","languages":["schinese","english"],
          "files":[{"path":"qvgame.exe","sha256":"ignored","checksum":"AA","size":10},
                   {"path":"paks\\hd.pak","optional":true,"language":"english","parts":[]},
                   {"path":"big.pak","parts":[{"path":"big.pak.001","checksum":"b1","size":5},{}]}]})",
      R"({"x":{"files":5,"a":[1,{"b":null}]},"files":[{"path":"a","x":[{"path":1}],)"
      R"("parts":[{"path":"p","y":{"size":-1},"z":[-0,1e40]}]}]})",
      R"({"x":1e400,"files":[]})",
      R"({"fil\u0065s":[{"p\u0061th":"\u00e9","size":18446744073709551615,"optional":false}]})",
      R"({"files":[{"path":"a","size":18446744073709551616}]})",
      R"({"files":[{"path":"a","size":-0}]})",
      R"({"files":[{"optional":1}]})",
      R"({"files":[{"parts":[7]}]})",
      R"({"files":[{"parts":[[]]}]})",
      R"({"files":[{"path":"a","parts":[],"parts":[]}]})",
      R"({"files":[{"parts":[{"checksum":"a","checksum":"b"}]}]})",
      R"({"languages":[["a"]]})",
      R"({"languages":[null]})",
      R"({"languages":[],"languages":[]})",
      R"({"game_version":"a","game_version":"b"})",
      R"({"files":[{}],})",
      R"("x")",
      R"(null)",
      R"(7)",
      "",
      " {} ",
      "\xEF\xBB\xBF{}",
      std::string_view("{\"files\":[]}\0", 13),
      nested_255,
      nested_256,
  };
  std::vector<std::string_view> texts(std::begin(kRefusedManifests), std::end(kRefusedManifests));
  texts.insert(texts.end(), std::begin(more), std::end(more));
  std::size_t read = 0;
  for (std::string_view text : texts) {
    auto tree = json::parse(text, {.max_bytes = json::kManifestMaxBytes});
    // A text that does not parse into a tree counts as a refusal by the tables, so syntax errors
    // and field errors are compared alike.
    const auto tables = tree ? read_game_manifest(*tree) : std::unexpected(tree.error());
    const auto events = detail::manifest_from_events(text);
    // This has to stop the test on a mismatch, because the tables' record is dereferenced below
    // after checking only the event reader's result.
    ASSERT_EQ(events.has_value(), tables.has_value()) << text;
    if (events) {
      EXPECT_EQ(*events, *tables) << text;
      ++read;
    }
  }
  // Without this count the loop would also pass if both readers refused everything.
  EXPECT_EQ(read, 5u);  // the table holds both kinds

  // The language list is a value taken whole, held to the document's value count.
  const auto languages = [](std::size_t count) {
    // Builds one languages array of count strings, for example {"languages":["a","a"]} for 2.
    std::string text = R"({"languages":[)";
    for (std::size_t i = 0; i < count; ++i) text += i ? R"(,"a")" : R"("a")";
    return text + "]}";
  };
  // The edge lies one below the limit: with kManifestMaxValues - 1 strings the list passes, and
  // one more string tips it over. The last check shows that falling back to the tables does not
  // lift the limit.
  EXPECT_TRUE(detail::manifest_from_events(languages(json::kManifestMaxValues - 1)).has_value());
  EXPECT_FALSE(detail::manifest_from_events(languages(json::kManifestMaxValues)).has_value());
  EXPECT_FALSE(parse_game_manifest(languages(json::kManifestMaxValues)).has_value());
}

TEST(ManifestReading, reads_entries_in_order_with_defaults_and_skips_unknown_keys) {
  // The key unknown is repeated on purpose, and entries looks like a file list but must add
  // nothing to files.
  auto m = parse_game_manifest(R"(
    {"game_version":"1.2.3-live","entries":[{"path":"x"}],"unknown":null,"unknown":1,
     "blog_slug":"release-1","languages":["schinese","english"],
     "files":[
       {"path":"qvgame.exe","sha256":"ignored","checksum":"AA","size":10},
       {"path":"paks\\hd.pak","optional":true,"language":"english","parts":[]},
       {"path":"big.pak","parts":[{"path":"big.pak.001","checksum":"b1","size":5},
                                  {"path":"big.pak.002"}]}
     ]}
  )");
  ASSERT_TRUE(m.has_value()) << m.error().message;
  EXPECT_EQ(m->game_version, "1.2.3-live");
  EXPECT_EQ(m->blog_slug, "release-1");
  EXPECT_EQ(m->languages, (std::vector<std::string>{"schinese", "english"}));
  ASSERT_EQ(m->files.size(), 3u);
  // The digest comes from checksum alone; the sha256 value leaves no trace.
  EXPECT_EQ(m->files[0], (ManifestEntry{"qvgame.exe", "AA", 10, false, "", {}}));
  // The doubled backslash is a JSON escape in the input and a C++ escape here, so both mean a
  // single backslash, which parsing keeps as it is.
  EXPECT_EQ(m->files[1], (ManifestEntry{"paks\\hd.pak", "", 0, true, "english", {}}));
  EXPECT_EQ(m->files[2].parts,
            (std::vector<FileChunk>{{"big.pak.001", "b1", 5}, {"big.pak.002", "", 0}}));

  auto empty = parse_game_manifest(" {}\n");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, GameManifest{});

  // A digest under another name is no digest; a list under another name is no list.
  auto renamed = parse_game_manifest(R"({"entries":[{"path":"a"}]})");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_TRUE(renamed->files.empty());
}

TEST(ManifestReading, refuses_paths_that_leave_the_game_folder) {
  const std::string_view unsafe_paths[] = {
      R"(..\\evil.dll)", "a/../../b", "/etc/passwd", R"(\\\\server\\share\\x)", R"(C:\\x)",
      "C:x", "a/b:stream", "", "./", "a/.. /b", "a/\\u0000b",
  };
  for (std::string_view path : unsafe_paths) {
    // Each path is tried as a file and as a part, always beside or beneath a harmless entry, so
    // one bad path must sink the whole manifest.
    for (bool as_part : {false, true}) {
      std::string body =
          as_part ? R"({"files":[{"path":"ok.pak","parts":[{"path":")" + std::string(path) +
                        R"("}]}]})"
                  : R"({"files":[{"path":"ok.bin"},{"path":")" + std::string(path) + R"("}]})";
      auto r = manifest_from_body(body);
      ASSERT_FALSE(r.has_value()) << body;
      EXPECT_EQ(r.error().kind(), ErrorKind::Manifest);
      EXPECT_TRUE(r.error().text().starts_with("checksums.json 含有不安全的路径: ")) << body;
    }
  }
  // The rule looks at whole path components: "..a" and "b..c" contain dots but do not climb.
  // Backslashes, a leading "./" and doubled slashes are accepted as well.
  auto ok = manifest_from_body(
      R"({"files":[{"path":"paks\\Win64\\a.pak"},{"path":"./a//b.txt"},{"path":"..a/b..c"},)"
      R"({"path":"x","parts":[{"path":".tmp/x.001"}]}]})");
  EXPECT_TRUE(ok.has_value()) << ok.error().text();
}

// Two entries naming one file must agree on its checksum; a name is a file or a folder.
TEST(ManifestReading, refuses_one_file_listed_twice_with_different_checksums) {
  // The paths are JSON string contents, so a backslash in them is written twice.
  struct Case {
    std::string first, second;  // paths
    std::string first_sum, second_sum;
    bool refused;
  };
  // Paths are matched after evening out separators, doubled slashes, a leading "./" and letter
  // case. An empty checksum conflicts with "aa", whereas "aa" and "AA" agree. A file and folder
  // clash is refused even when the checksums are equal.
  const Case cases[] = {
      {"dir/f.bin", R"(dir\\f.bin)", "aa", "bb", true},
      {"dir/f.bin", "dir//f.bin", "aa", "bb", true},
      {"dir/f.bin", "./dir/f.bin", "aa", "bb", true},
      {"dir/f.bin", "DIR/F.BIN", "aa", "bb", true},
      {"dir/f.bin", "dir/f.bin", "aa", "", true},
      {"dir", "dir/f.bin", "aa", "aa", true},      // a file where a folder must be
      {"dir/f.bin", "Dir", "aa", "aa", true},      // and the other way round
      {"dir/f.bin", R"(dir\\f.bin)", "aa", "AA", false},  // the same file, the same digest
      {"dir/f.bin", "dir/g.bin", "aa", "bb", false},
      {"dir/f.bin", "dir2/f.bin", "aa", "bb", false},
  };
  for (const Case& c : cases) {
    const std::string body = R"({"files":[{"path":")" + c.first + R"(","checksum":")" + c.first_sum +
                             R"("},{"path":")" + c.second + R"(","checksum":")" + c.second_sum + R"("}]})";
    auto r = manifest_from_body(body);
    EXPECT_EQ(!r.has_value(), c.refused) << body;
    if (!r) {
      EXPECT_EQ(r.error().kind(), ErrorKind::Manifest);
      // The error quotes the second entry's path decoded but otherwise as listed: DIR/F.BIN stays
      // in capitals, and the doubled backslash must first be turned into one to match.
      const std::string second = nlohmann::json::parse("\"" + c.second + "\"").get<std::string>();
      EXPECT_EQ(r.error().text(), "checksums.json 含有重复的路径: " + second) << body;
    }
  }
  // Parts may share addresses, with each other and across files.
  auto shared = manifest_from_body(
      R"({"files":[{"path":"a","checksum":"1","parts":[{"path":"p","checksum":"x"},{"path":"p","checksum":"y"}]},)"
      R"({"path":"b","checksum":"2","parts":[{"path":"p","checksum":"z"}]}]})");
  EXPECT_TRUE(shared.has_value()) << shared.error().text();
}

// The parser's own detail, such as which field was wrong, must not reach this text; a negative
// size yields the same fixed wording the dashboard uses for undecodable bodies.
TEST(ManifestReading, unreadable_body_reports_the_decode_text_only) {
  auto r = manifest_from_body(R"({"files":[{"path":"a","size":-1}]})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Manifest);
  EXPECT_EQ(r.error().text(), "解析 checksums.json 失败: error decoding response body");
}

}  // namespace
}  // namespace qhv::install
