/*
 * Checks the text protocol between page and shell, and the rules for serving the page, with plain
 * strings and streams and no window. A request's path is covered in steps: read_request_line takes
 * one line from a stream, parse_page_request turns it into id, command and arguments or an error,
 * and answer_line writes the reply under that id. Events, dialog options, the content security
 * policy and the asset table are checked by direct calls. The tests share no state and can run in
 * any order.
 */
#include "shell/protocol.h"

#include <gtest/gtest.h>

#include <sstream>

#include "shell/page_server.h"

namespace qhv::shell {
namespace {

TEST(PageRequest, carries_id_name_and_arguments) {
  auto r =
      parse_page_request(R"({"id":7,"cmd":"pause_install","args":{"jobId":"j","paused":true}})");
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->id, 7u);
  EXPECT_EQ(r->cmd, "pause_install");
  EXPECT_TRUE(r->args.is_object());
  // Keys are listed in the order the message gave them.
  EXPECT_EQ(r->args.keys, (std::vector<std::string>{"jobId", "paused"}));
  EXPECT_FALSE(r->bytes_payload);

  // Leaving args out is allowed and reads as an object, so a command without parameters needs no
  // special case.
  auto no_args = parse_page_request(R"({"id":1,"cmd":"load_settings"})");
  ASSERT_TRUE(no_args.has_value());
  EXPECT_TRUE(no_args->args.is_object());

  auto bytes = parse_page_request(R"({"id":2,"cmd":"x","bytes":true,"args":{"a":1}})");
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(bytes->bytes_payload);
}

// An id counts as known only if it is a non-negative integer: -1 and 1.5 give none, while 3 and 4
// are kept although cmd is missing or a number. With the id, the error can be matched to the call
// that caused it.
TEST(PageRequest, malformed_messages_are_refused_with_the_id_when_known) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> id;
  };
  for (const Case& c : std::vector<Case>{{"not json", std::nullopt},
                                         {"[1,2]", std::nullopt},
                                         {R"({"cmd":"x"})", std::nullopt},
                                         {R"({"id":-1,"cmd":"x"})", std::nullopt},
                                         {R"({"id":1.5,"cmd":"x"})", std::nullopt},
                                         {R"({"id":3})", 3},
                                         {R"({"id":4,"cmd":5})", 4}}) {
    auto r = parse_page_request(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().id, c.id) << c.text;
  }
}

TEST(PageRequest, hostile_messages_are_refused_without_an_id) {
  using namespace std::string_literals;
  // The prefix is 25 characters long and its object is level 1. The 255th bracket reaches level
  // 256, so the 256th, at column 25 + 256 = 281, is the first one too deep.
  const std::string deep = R"({"id":1,"cmd":"x","args":)" + std::string(300, '[');
  struct Case {
    std::string text;
    std::string error;
  };
  // The s suffix on the NUL literal matters, as a plain C string would end there and add nothing.
  // The object before it has 18 characters, which puts the NUL at column 19. The last case is
  // 16777216 + 5 = 16777221 bytes of spaces.
  const Case cases[] = {
      {deep, "invalid IPC message: nesting deeper than 256 levels at line 1 column 281"},
      {R"({"id":1,"cmd":"x"})"s + "\0"s + R"({"id":2})",
       "invalid IPC message: unexpected NUL byte at line 1 column 19"},
      {std::string(kMaxRequestBytes + 5, ' '),
       "invalid IPC message: document of 16777221 bytes is larger than the limit of 16777216 "
       "bytes"},
  };
  for (const Case& c : cases) {
    auto r = parse_page_request(c.text);
    // Shortened because one of the texts is over 16 MiB and would flood the failure output.
    ASSERT_FALSE(r.has_value()) << c.text.substr(0, 40);
    // Two of these texts begin with a readable id of 1, yet none is reported: a document that
    // fails to parse yields nothing.
    EXPECT_EQ(r.error().id, std::nullopt);
    EXPECT_EQ(r.error().text, c.error);
  }
  // Gives the same error from the size alone, which suits a reader that counted a long line
  // without keeping it.
  EXPECT_EQ(oversized_request(kMaxRequestBytes + 5).text, cases[2].error);
  // A message at the cap is read.
  std::string at_cap = R"({"id":5,"cmd":"x"})";
  // Trailing spaces are valid JSON whitespace, so the padded text still parses. Its size equals
  // the cap, which shows that the limit is inclusive.
  at_cap.resize(kMaxRequestBytes, ' ');
  auto read = parse_page_request(at_cap);
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->id, 5u);
}

// A number no double holds refuses the whole message: nothing of it is read, not even its id.
TEST(PageRequest, numbers_out_of_range_refuse_the_whole_message) {
  // The largest double is about 1.8e308, so 1e400 and 1E+999 overflow. The cases put such a number
  // in an argument, in an array, in the id itself and deep inside nested values.
  const char* texts[] = {
      R"({"id":1,"cmd":"set_concurrent_downloads","args":{"value":1e400}})",
      R"({"id":2,"cmd":"x","args":[-1e400]})",
      R"({"cmd":"x","id":1e400})",
      R"({"id":3,"cmd":"x","args":{"a":{"b":[1,2,1E+999]}}})",
  };
  for (const char* text : texts) {
    auto r = parse_page_request(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().id, std::nullopt) << text;
    EXPECT_TRUE(r.error().text.starts_with("invalid IPC message: number overflow parsing")) << r.error().text;
  }
}

TEST(RequestLines, are_read_whole_up_to_the_cap_and_only_counted_beyond_it) {
  const std::string long_line(200'000, 'x');  // spans several of the reader's chunks
  // Five lines in turn: a short one, an empty one, 200,000 characters under the cap of 300,000,
  // one of 300,001 just over it, and a last one without a line feed.
  std::istringstream in("one\n\n" + long_line + "\n" + std::string(300'001, 'y') + "\nlast");
  auto next = [&] { return read_request_line(in, 300'000); };
  auto a = next();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text, "one");
  auto empty = next();
  // An empty line is still a line; only the end of the stream gives no value.
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text, "");
  auto b = next();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->text, long_line);
  EXPECT_FALSE(b->oversized);
  auto over = next();
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->oversized);
  // The full length is reported although no text is kept. The next read returns "last", so the
  // rest of the long line was consumed up to its line feed.
  EXPECT_EQ(over->size, 300'001u);
  EXPECT_TRUE(over->text.empty());
  auto last = next();  // the last line needs no line feed
  ASSERT_TRUE(last);
  EXPECT_EQ(last->text, "last");
  EXPECT_FALSE(next());

  // A line of exactly one chunk, and the end right after a line feed.
  const std::string chunk_line(64 * 1024 - 1, 'z');
  std::istringstream exact(chunk_line + "\n" + chunk_line);
  EXPECT_EQ(read_request_line(exact)->text, chunk_line);
  EXPECT_EQ(read_request_line(exact)->text, chunk_line);
  EXPECT_FALSE(read_request_line(exact));
  std::istringstream none("");
  EXPECT_FALSE(read_request_line(none));
}

TEST(AnswerLines, wrap_the_written_value_or_error_and_events_their_payload) {
  // A resolved value is already JSON and goes in as it stands, without being quoted again. An
  // error given as text becomes a JSON string, while one given as JSON stays an object.
  EXPECT_EQ(answer_line(3, commands::CommandAnswer::resolved(R"({"current":"0.36.8"})")),
            R"({"id":3,"ok":true,"value":{"current":"0.36.8"}})");
  EXPECT_EQ(answer_line(4, commands::CommandAnswer::rejected_text("Command x not found")),
            R"({"id":4,"ok":false,"error":"Command x not found"})");
  // An error whose request had no readable id is still answered, with the id written as null.
  EXPECT_EQ(answer_line(std::nullopt, commands::CommandAnswer::rejected_text("bad")),
            R"({"id":null,"ok":false,"error":"bad"})");
  EXPECT_EQ(answer_line(
                5, commands::CommandAnswer::rejected(R"({"kind":"cancelled","message":"已取消"})")),
            R"({"id":5,"ok":false,"error":{"kind":"cancelled","message":"已取消"}})");
  nlohmann::ordered_json payload;
  payload["job_id"] = "j";
  payload["phase"] = "complete";
  EXPECT_EQ(event_line("install://progress", payload),
            R"({"event":"install://progress","payload":{"job_id":"j","phase":"complete"}})");
  // An event without data keeps its payload key, set to null.
  EXPECT_EQ(event_line("proxy://changed", nullptr),
            R"({"event":"proxy://changed","payload":null})");
  // Text a page must not be able to break out of arrives escaped.
  EXPECT_EQ(event_line("e", "\"</script>\n"), R"({"event":"e","payload":"\"</script>\n"})");
}

// For literals known to be valid JSON only, as the result is dereferenced without a check.
json::Value parse(std::string_view text) {
  return *json::parse(text);
}

TEST(DialogOptions, open_and_message_options_read_as_the_page_sends_them) {
  auto open = read_open_dialog_options(parse(
      R"({"directory":false,"multiple":false,"title":"选择","filters":[{"name":"Zip","extensions":["zip"]}]})"));
  ASSERT_TRUE(open.has_value()) << open.error().message;
  EXPECT_FALSE(open->directory);
  EXPECT_EQ(open->title, "选择");
  ASSERT_EQ(open->filters.size(), 1u);
  EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"zip"}));
  // Choosing several directories at once is not supported, so the combination is an error and
  // neither flag is silently dropped.
  EXPECT_FALSE(
      read_open_dialog_options(parse(R"({"directory":true,"multiple":true})")).has_value());
  // A string where a boolean belongs is refused, not converted.
  EXPECT_FALSE(read_open_dialog_options(parse(R"({"directory":"yes"})")).has_value());

  auto msg = read_message_options(parse(
      R"({"message":"m","title":"t","kind":"warning","okLabel":"仍要启动","cancelLabel":"取消"})"));
  ASSERT_TRUE(msg.has_value()) << msg.error().message;
  EXPECT_EQ(msg->kind, MessageKind::Warning);
  // The flag says whether the box was confirmed: true picks the ok label and false the cancel
  // label.
  EXPECT_EQ(message_answer_label(*msg, true), "仍要启动");
  EXPECT_EQ(message_answer_label(*msg, false), "取消");
  auto alone = read_message_options(parse(R"({"message":"m","okLabel":"好"})"));
  ASSERT_TRUE(alone.has_value());
  // A message without a kind counts as Info, but an unknown kind such as "fatal" below is an
  // error.
  EXPECT_EQ(alone->kind, MessageKind::Info);
  // Without a cancel button, closing the box answers the ok label.
  EXPECT_EQ(message_answer_label(*alone, false), "好");
  EXPECT_FALSE(read_message_options(parse(R"({"message":"m","kind":"fatal"})")).has_value());
}

TEST(ContentSecurityPolicy, admits_only_the_own_origin_and_the_community_api) {
  const std::string csp = content_security_policy("https://api.qhv-cn.example/api/v1");
  // The address passed in has the path /api/v1, and the policy must hold just its origin. The
  // semicolon after some parts shows that the directive ends there, with no further source added.
  for (std::string_view part :
       {"default-src 'none'", "script-src 'self';", "style-src 'self';",
        "connect-src 'self' https://api.qhv-cn.example;", "frame-src 'none'", "object-src 'none'",
        "base-uri 'none'", "form-action 'none'"}) {
    EXPECT_NE(csp.find(part), std::string::npos) << part << " in " << csp;
  }
  // Rules out 'unsafe-inline' and 'unsafe-eval' in whichever directive they might appear.
  EXPECT_EQ(csp.find("unsafe"), std::string::npos);
  // An address that could smuggle in a directive is left out, not pasted in.
  const std::string odd = content_security_policy("https://x.example; script-src *");
  EXPECT_NE(odd.find("connect-src 'self';"), std::string::npos) << odd;
  // An origin keeps its port, and the colons inside a bracketed IPv6 host are not taken for the
  // port separator. Schemes other than http and https, and an address without a host, give an
  // empty string.
  EXPECT_EQ(url_origin("http://127.0.0.1:8080/api"), "http://127.0.0.1:8080");
  EXPECT_EQ(url_origin("https://[::1]:9/"), "https://[::1]:9");
  EXPECT_EQ(url_origin("ftp://x"), "");
  EXPECT_EQ(url_origin("https://"), "");
}

TEST(PageServer, serves_the_table_under_the_own_origin_only) {
  // A char array without a terminator, so the body size expected below is exactly 3.
  static const unsigned char kIndex[] = {'<', 'p', '>'};
  static const unsigned char kScript[] = {'1'};
  const std::vector<Asset> assets = {
      {"/index.html", "text/html; charset=utf-8", kIndex},
      {"/assets/index-x.js", "text/javascript; charset=utf-8", kScript},
  };
  // An empty path and a bare slash both mean /index.html, and query and fragment are cut off
  // before the lookup.
  for (std::string url : {"qhv://main/", "qhv://main", "qhv://main/index.html?x=1#top"}) {
    auto r = serve_page_request(assets, url, "csp");
    EXPECT_EQ(r.status, 200) << url;
    EXPECT_EQ(r.body.size(), 3u) << url;
    EXPECT_EQ(r.mime_type, "text/html; charset=utf-8");
  }
  auto script = serve_page_request(assets, "qhv://main/assets/index-x.js", "csp");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.mime_type, "text/javascript; charset=utf-8");
  // The first header of that name decides, and names are compared exactly, including case.
  auto has = [](const PageResponse& r, std::string_view name, std::string_view value) {
    for (const auto& [n, v] : r.headers) {
      if (n == name) return v == value;
    }
    return false;
  };
  EXPECT_TRUE(has(script, "Content-Security-Policy", "csp"));
  EXPECT_TRUE(has(script, "Content-Type", "text/javascript; charset=utf-8"));
  EXPECT_TRUE(has(script, "X-Content-Type-Options", "nosniff"));

  // The path is looked up as written, so ".." is not resolved to the index. The host must equal
  // "main" as a whole, not just begin with it, and the scheme must match too.
  for (std::string url :
       {"qhv://main/missing.js", "qhv://main/../index.html", "qhv://main.evil/index.html",
        "qhv://other/index.html", "https://main/index.html"}) {
    auto r = serve_page_request(assets, url, "csp");
    EXPECT_EQ(r.status, 404) << url;
    // Error responses carry the policy as well.
    EXPECT_TRUE(has(r, "Content-Security-Policy", "csp")) << url;
  }
}

}  // namespace
}  // namespace qhv::shell
