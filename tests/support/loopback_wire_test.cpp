// The control protocol's records: what the native test server is told and what it reports
// must arrive whole, or the suites that stand on it would test something else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/loopback_wire.h"

namespace qhv::test {
namespace {

// Holds the NUL, the quote and bytes that cannot stand in UTF-8. The counter is an int because a
// char could not reach 256.
std::string every_byte() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

Route round_trip(const Route& route) {
  // Through the text form too, as on the connection.
  const auto text = wire::line(wire::route_json(route));
  // The checks here do not stop the helper, which has to return a Route. If line() failed, "null"
  // is parsed instead and refused as not an object.
  EXPECT_TRUE(text.has_value());
  auto back = wire::route_from_json(nlohmann::json::parse(text.value_or("null")));
  EXPECT_TRUE(back.has_value()) << back.error();
  return back.value_or(Route{});
}

// Compares field by field, so a field added to the route table needs its own line here.
void expect_same(const Route& got, const Route& want) {
  EXPECT_EQ(got.statuses, want.statuses);
  // Compared as a bool, so that a mismatch prints a size and not the raw bytes.
  EXPECT_TRUE(got.body == want.body) << got.body.size() << " bytes";
  EXPECT_EQ(got.generated_size, want.generated_size);
  EXPECT_EQ(got.encoding, want.encoding);
  EXPECT_EQ(got.chunked, want.chunked);
  EXPECT_EQ(got.head_delay, want.head_delay);
  EXPECT_EQ(got.never_answer, want.never_answer);
  EXPECT_EQ(got.stall_after, want.stall_after);
  EXPECT_EQ(got.hold_after, want.hold_after);
  EXPECT_EQ(got.close_after, want.close_after);
  EXPECT_EQ(got.location, want.location);
  EXPECT_EQ(got.headers, want.headers);
  EXPECT_EQ(got.piece_size, want.piece_size);
}

TEST(LoopbackWire, every_field_of_a_route_arrives_as_it_was_set) {
  // A default route, one with every field of the table set, and one with no statuses and a single
  // NUL as body. The zero in stall_after checks that zero survives as a value.
  const std::vector<Route> cases = {
      Route{},
      Route{.statuses = {503, 503, 200},
            .body = every_byte() + "tail",
            .generated_size = 3u << 20,
            .encoding = Route::Encoding::Gzip,
            .chunked = true,
            .head_delay = std::chrono::milliseconds(1500),
            .never_answer = true,
            .stall_after = 0,
            .hold_after = 1u << 20,
            .close_after = 10000,
            .location = "/elsewhere?a=1&b=\xe4\xb8\xad",
            .headers = {{"ETag", "\"v1\""}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
            .piece_size = 4096},
      Route{.statuses = {}, .body = std::string(1, '\0'), .encoding = Route::Encoding::Brotli},
  };
  for (const auto& route : cases) {
    // Names the failing case. Raw bytes are replaced here since dump() would otherwise throw on
    // text that is not UTF-8.
    SCOPED_TRACE(wire::route_json(route).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).substr(0, 200));
    expect_same(round_trip(route), route);
  }
}

TEST(LoopbackWire, a_request_record_keeps_repeated_headers_in_order) {
  RequestRecord record{"GET", "/file?x=1", {}, 54321};
  record.headers.emplace("Range", "bytes=0-");
  record.headers.emplace("X-Dup", "first");
  record.headers.emplace("X-Dup", "second");
  auto back = wire::record_from_json(nlohmann::json::parse(wire::line(wire::record_json(record)).value()));
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->method, "GET");
  EXPECT_EQ(back->path, "/file?x=1");
  EXPECT_EQ(back->remote_port, 54321);
  // Multimaps compare element by element in order, so swapped X-Dup values would fail.
  EXPECT_EQ(back->headers, record.headers);
}

TEST(LoopbackWire, a_record_with_a_missing_or_mistyped_field_is_refused_by_name) {
  // Each case pairs a bad record with text its error must contain: a missing key, a wrong type, a
  // header of one element, and JSON that is no object.
  const struct {
    const char* json;
    const char* names;
  } cases[] = {
      {R"({"method":"GET","path":"/","headers":[]})", "remote_port"},
      {R"({"method":"GET","path":7,"headers":[],"remote_port":1})", "path"},
      {R"({"method":"GET","path":"/","headers":[["only-a-name"]],"remote_port":1})", "headers"},
      {R"([1,2])", "not an object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto record = wire::record_from_json(nlohmann::json::parse(c.json));
    ASSERT_FALSE(record.has_value());
    EXPECT_NE(record.error().find(c.names), std::string::npos) << record.error();
  }
  // Starts from a valid route and spoils one field, so that the refusal can come from that field
  // alone.
  auto route = wire::route_json(Route{});
  route["encoding"] = "zip";
  auto refused = wire::route_from_json(route);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("encoding"), std::string::npos) << refused.error();
}

TEST(LoopbackWire, base64_follows_the_standard_alphabet_and_padding) {
  // The lengths cover no padding, one pad and two. The last case needs an explicit length because
  // of its NUL: 0xfffe00 gives digits 63, 63, 56, 0, so "//4A".
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\xff\xfe\0", 3), "//4A"}};
  for (const auto& c : cases) {
    EXPECT_EQ(wire::base64(c.bytes), c.text);
    EXPECT_EQ(wire::from_base64(c.text).value_or("(refused)"), c.bytes) << c.text;
  }
  EXPECT_EQ(wire::from_base64(wire::base64(every_byte())).value_or(""), every_byte());
  // In turn: a length of 3, padding before the last group, padding as second character, a
  // character outside the alphabet, and a digit after padding.
  for (const char* bad : {"Zg=", "Zg==Zm8=", "Z===", "Zm9*", "Zg=a"}) {
    EXPECT_FALSE(wire::from_base64(bad).has_value()) << bad;
  }
}

TEST(LoopbackWire, text_that_is_not_utf8_fails_to_send_instead_of_arriving_changed) {
  // The byte 0xff occurs nowhere in UTF-8.
  EXPECT_FALSE(wire::line({{"path", "/\xff"}}).has_value());
  EXPECT_EQ(wire::line({{"path", "/\xe4\xb8\xad"}}).value_or(""), "{\"path\":\"/\xe4\xb8\xad\"}\n");
}

}  // namespace
}  // namespace qhv::test
