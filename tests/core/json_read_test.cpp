#include "core/json_read.h"
#include "core/json_stream.h"

#include <gtest/gtest.h>

namespace qhv::json {
namespace {

std::string parse_error(std::string_view text) {
  auto r = parse(text);
  return r ? std::string("<parsed>") : r.error().message;
}

TEST(JsonParse, refuses_malformed_documents_with_their_position) {
  struct Case {
    std::string_view text;
    std::string_view contains;
  };
  const Case cases[] = {
      {"", "line 1 column 0"},
      {"   \n  ", "unexpected end of input"},
      {"\xEF\xBB\xBF{}", "byte-order mark at line 1 column 1"},
      {"{} x", "line 1 column 4"},
      {"{}\n\n  ]", "line 3 column 3"},
      {"{\"a\": tru}", "invalid literal"},
      {"{\"a\": \"\xC3\x28\"}", "UTF-8"},
      {"[1,]", "line 1 column 4"},
      {"{\"a\" 1}", "line 1 column 6"},
  };
  for (const auto& c : cases) {
    std::string message = parse_error(c.text);
    EXPECT_NE(message.find(c.contains), std::string::npos)
        << "text: " << c.text << "\nmessage: " << message;
  }
}

// Hostile documents: each is refused with a clear error instead of exhausting the stack or
// the memory of the process.
TEST(JsonParse, refuses_hostile_documents_with_a_clear_error) {
  using namespace std::string_literals;
  const std::string deep_arrays(1024 * 1024, '[');
  std::string deep_objects;
  for (int i = 0; i < 100'000; ++i) deep_objects += "{\"a\":";
  std::string deep_mixed;  // 256 levels are fine, the 257th is refused
  for (int i = 0; i < 128; ++i) deep_mixed += "[{\"k\":";
  const std::string limit_ok = std::string(256, '[') + std::string(256, ']');
  const std::string limit_over = std::string(257, '[') + std::string(257, ']');
  struct Case {
    std::string text;
    std::string contains;
  };
  const Case cases[] = {
      {deep_arrays, "nesting deeper than 256 levels at line 1 column 257"},
      {deep_objects, "nesting deeper than 256 levels at line 1 column 1281"},
      {deep_mixed + "[", "nesting deeper than 256 levels at line 1 column 769"},
      {limit_over, "nesting deeper than 256 levels at line 1 column 257"},
      {"{\"a\":1}\0junk"s, "unexpected NUL byte at line 1 column 8"},
      {"{\"a\":\n1}\0"s, "unexpected NUL byte at line 2 column 3"},
      {"[\"a\0b\"]"s, "unexpected NUL byte at line 1 column 4"},
      {"\0{}"s, "unexpected NUL byte at line 1 column 1"},
  };
  for (const auto& c : cases) {
    std::string message = parse_error(c.text);
    EXPECT_NE(message.find(c.contains), std::string::npos)
        << "text: " << c.text.substr(0, 40) << "\nmessage: " << message;
  }
  // The lexer's quote of the token it failed in is cut short.
  const std::string long_token = "[\"" + std::string(1024 * 1024, 'a') + "\n\"]";
  const std::string long_message = parse_error(long_token);
  EXPECT_LT(long_message.size(), 400u);
  EXPECT_NE(long_message.find("aaa... at line 2 column 0"), std::string::npos) << long_message;
  auto at_limit = parse(limit_ok);
  ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message;
  // An escaped NUL inside a string is ordinary text.
  auto escaped = parse(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped.has_value());
  EXPECT_EQ(escaped->items[0].text, "a\0b"s);
}

TEST(JsonParse, refuses_a_document_beyond_its_byte_cap_before_reading_it) {
  const std::string doc = "[" + std::string(100, ' ') + "1]";
  auto over = parse(doc, {.max_bytes = 101});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "document of 103 bytes is larger than the limit of 101 bytes");
  EXPECT_TRUE(parse(doc, {.max_bytes = 103}).has_value());
  // The default cap is the largest of the documents' caps.
  const std::string big(kDefaultMaxBytes + 1, ' ');
  EXPECT_NE(parse(big).error().message.find("larger than the limit of 67108864 bytes"),
            std::string::npos);
  // A smaller nesting limit for a document that needs less.
  EXPECT_FALSE(parse("[[[1]]]", {.max_depth = 2}).has_value());
  EXPECT_TRUE(parse("[[1]]", {.max_depth = 2}).has_value());
}

TEST(JsonParse, a_tree_at_the_nesting_limit_copies_and_destroys_safely) {
  // 128 objects and 128 arrays, alternating.
  std::string exact;
  for (std::size_t i = 0; i < kMaxDepth; ++i) exact += (i % 2 == 0) ? "{\"k\":" : "[";
  exact += "1";
  for (std::size_t i = kMaxDepth; i-- > 0;) exact += (i % 2 == 0) ? "}" : "]";
  auto v = parse(exact);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  Value copy = *v;
  const Value* inner = &copy;
  std::size_t depth = 0;
  while (!inner->items.empty()) {
    inner = &inner->items[0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxDepth);
  EXPECT_EQ(inner->uinteger, 1u);
  EXPECT_EQ(to_any(copy).dump().size(), exact.size());
}

TEST(JsonParse, accepts_surrounding_whitespace) {
  EXPECT_TRUE(parse(" \t\r\n{}\n ").has_value());
}

TEST(JsonParse, keeps_members_in_document_order_with_repeats) {
  auto v = parse(R"({"b": 1, "a": [true, null], "b": "x"})").value();
  ASSERT_EQ(v.keys, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(v.items[0].type, Type::Unsigned);
  EXPECT_EQ(v.items[1].items.size(), 2u);
  EXPECT_EQ(v.items[2].text, "x");
  EXPECT_EQ(v.find("b")->uinteger, 1u);
}

TEST(JsonParse, numbers_keep_their_exact_kind) {
  auto v = parse("[0, -1, 4.5, 1e2, 18446744073709551615, 18446744073709551616]").value();
  EXPECT_EQ(v.items[0].type, Type::Unsigned);
  EXPECT_EQ(v.items[1].type, Type::Integer);
  EXPECT_EQ(v.items[2].type, Type::Float);
  EXPECT_EQ(v.items[3].type, Type::Float);
  EXPECT_EQ(v.items[4].type, Type::Unsigned);
  EXPECT_EQ(v.items[5].type, Type::Float);  // past u64: no longer an integer
}

TEST(JsonParse, minus_zero_is_a_signed_integer_that_no_unsigned_reader_takes) {
  auto v = parse("-0").value();
  EXPECT_EQ(v.type, Type::Integer);
  EXPECT_EQ(read_i64(v), 0);
  EXPECT_EQ(read_f64(v), 0.0);
  ASSERT_FALSE(read_u64(v).has_value());
  EXPECT_EQ(read_u64(v).error().message, "invalid value: integer `-0`, expected u64 at line 1 column 2");
  EXPECT_FALSE(read_u16(parse("-0").value()).has_value());
}

TEST(JsonParse, positions_point_into_the_document) {
  auto v = parse("{\n  \"a\": null\n}").value();
  EXPECT_EQ(v.items[0].pos.line, 2u);
  auto e = read_string(v.items[0]);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "invalid type: null, expected a string at line 2 column 11");
}

// Elements of the streamed array arrive one at a time, in order, and are not kept.
TEST(JsonStream, hands_over_the_root_arrays_elements_and_keeps_the_rest) {
  std::vector<std::string> seen;
  const StreamedArray files{"files", [&seen](Value&& v) -> std::optional<Error> {
                              seen.push_back(describe(v) + (v.is_object() ? "#" + std::to_string(v.keys.size()) : ""));
                              return std::nullopt;
                            }};
  auto doc = parse_streaming(R"({"a":[1],"files":[{"p":1,"q":[2,3]},"x",[],null],"b":{"files":[9]}})", {}, files);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  EXPECT_EQ(seen, (std::vector<std::string>{"map#2", "string \"x\"", "sequence", "null"}));
  const Value* kept = doc->find("files");
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->is_array());
  EXPECT_TRUE(kept->items.empty());
  EXPECT_EQ(kept->pos.column, 18u);
  ASSERT_EQ(doc->find("a")->items.size(), 1u);            // other arrays stay whole
  EXPECT_EQ(doc->find("b")->find("files")->items.size(), 1u);  // and so does a nested "files"
  EXPECT_EQ(seen.size(), 4u);
}

TEST(JsonStream, a_refused_element_or_too_many_values_end_the_parse) {
  int calls = 0;
  StreamedArray files{"files", [&calls](Value&& v) -> std::optional<Error> {
                        ++calls;
                        if (v.is_string()) return at(v.pos, "no strings here");
                        return std::nullopt;
                      }};
  auto refused = parse_streaming(R"({"files":[1,"s",2]})", {}, files);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "no strings here at line 1 column 15");
  EXPECT_EQ(calls, 2);

  // Handed-over elements no longer count: many small elements pass, one big one does not.
  files.max_live_values = 8;
  calls = 0;
  std::string many = R"({"files":[)";
  for (int i = 0; i < 100; ++i) many += (i ? ",[1,2,3]" : "[1,2,3]");
  many += "]}";
  EXPECT_TRUE(parse_streaming(many, {}, files).has_value());
  EXPECT_EQ(calls, 100);
  auto big = parse_streaming(R"({"files":[[1,2,3,4,5,6,7]]})", {}, files);
  ASSERT_FALSE(big.has_value());
  EXPECT_TRUE(big.error().message.starts_with("more than 8 values held at once")) << big.error().message;
  // The usual refusals hold as well.
  EXPECT_FALSE(parse_streaming(R"({"files":[1e400]})", {}, files).has_value());
  EXPECT_FALSE(parse_streaming(R"({"files":[1]} x)", {}, files).has_value());
}

TEST(JsonRead, integers_by_range_and_exact_type) {
  struct Case {
    std::string_view text;
    bool u16, u32, u64, i32;
  };
  const Case cases[] = {
      {"0", true, true, true, true},
      {"65535", true, true, true, true},
      {"65536", false, true, true, true},
      {"4294967295", false, true, true, false},
      {"4294967296", false, false, true, false},
      {"-1", false, false, false, true},
      {"-2147483649", false, false, false, false},
      {"4.5", false, false, false, false},
      {"4.0", false, false, false, false},
      {"\"4\"", false, false, false, false},
      {"null", false, false, false, false},
      {"true", false, false, false, false},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text).value();
    EXPECT_EQ(read_u16(v).has_value(), c.u16) << c.text;
    EXPECT_EQ(read_u32(v).has_value(), c.u32) << c.text;
    EXPECT_EQ(read_u64(v).has_value(), c.u64) << c.text;
    EXPECT_EQ(read_i32(v).has_value(), c.i32) << c.text;
  }
  EXPECT_EQ(read_u32(parse("-1").value()).error().message,
            "invalid value: integer `-1`, expected u32 at line 1 column 2");
  EXPECT_EQ(read_u32(parse("4.5").value()).error().message,
            "invalid type: floating point `4.5`, expected u32 at line 1 column 3");
}

TEST(JsonRead, any_value_sorts_members_and_keeps_the_last_repeat) {
  auto v = parse(R"({"b": 1, "a": {"z": 1, "y": 2, "z": 3}})").value();
  EXPECT_EQ(to_any(v).dump(), R"({"a":{"y":2,"z":3},"b":1})");
}

constexpr std::string_view kColours[] = {"red", "green"};

TEST(JsonRead, unit_enums_by_name_or_single_member_object) {
  EXPECT_EQ(read_unit_enum(parse("\"green\"").value(), kColours, "Colour").value(), 1u);
  EXPECT_EQ(read_unit_enum(parse(R"({"red": null})").value(), kColours, "Colour").value(), 0u);
  EXPECT_EQ(read_unit_enum(parse("\"Red\"").value(), kColours, "Colour").error().message,
            "unknown variant `Red`, expected `red` or `green` at line 1 column 5");
  EXPECT_FALSE(read_unit_enum(parse(R"({"red": 1})").value(), kColours, "Colour"));
  EXPECT_FALSE(read_unit_enum(parse(R"({})").value(), kColours, "Colour"));
  EXPECT_FALSE(read_unit_enum(parse("null").value(), kColours, "Colour"));
}

struct Point {
  std::uint32_t x = 7;
  std::string name = "p";
};

const Field<Point> kPointFields[] = {
    {"x", field_of(&Point::x, read_u32), false, "ex"},
    {"name", field_of(&Point::name, read_string), true},
};

Read<Point> read_point(std::string_view text, StructForms forms = StructForms::ObjectOrArray) {
  auto v = parse(text);
  if (!v) return std::unexpected(v.error());
  return read_struct<Point>(*v, "Point", kPointFields, Point{}, forms);
}

TEST(JsonRead, structs_from_objects_and_arrays) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> x;  // none: refused
    std::string_view error_part;
  };
  const Case cases[] = {
      {R"({"name": "a"})", 7, ""},
      {R"({"name": "a", "x": 3, "other": [1, {"deep": null}]})", 3, ""},
      {R"({"ex": 5, "name": "a"})", 5, ""},
      {R"({"x": 5, "ex": 6, "name": "a"})", std::nullopt, "duplicate field `x` at line 1 column 13"},
      {R"({"name": "a", "name": "b"})", std::nullopt, "duplicate field `name`"},
      {R"({"x": 1})", std::nullopt, "missing field `name` at line 1 column 8"},
      {R"([9, "a"])", 9, ""},
      {R"([9, "a", 1])", std::nullopt, "invalid length 3, expected struct Point with 2 elements"},
      {R"([9])", std::nullopt, "invalid length 1"},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct Point"},
      {R"({"name": null})", std::nullopt, "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read_point(c.text);
    if (c.x) {
      ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
      EXPECT_EQ(r->x, *c.x) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_NE(r.error().message.find(c.error_part), std::string::npos)
          << c.text << ": " << r.error().message;
    }
  }
  EXPECT_FALSE(read_point(R"([9, "a"])", StructForms::ObjectOnly).has_value());
}

TEST(JsonRead, optional_and_array_helpers) {
  auto null_value = parse("null").value();
  EXPECT_FALSE(read_optional(null_value, read_string).value().has_value());
  EXPECT_EQ(read_optional(parse("\"a\"").value(), read_string).value(), "a");
  EXPECT_EQ(read_array(parse(R"(["a","b"])").value(), read_string).value().size(), 2u);
  EXPECT_FALSE(read_array(parse(R"(["a",1])").value(), read_string).has_value());
  EXPECT_FALSE(read_array(parse(R"("a")").value(), read_string).has_value());
}

}  // namespace
}  // namespace qhv::json
