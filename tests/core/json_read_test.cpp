/*
 * Checks the JSON layer from raw text to typed records. parse turns a document into a tree of
 * Value nodes, or refuses it with a message that gives line and column; the read_ functions then
 * take typed values out of that tree. Records can also be filled straight from the document's
 * events by read_document_into, and the same field tables drive both routes, so the tests run both
 * and demand equal results and equal messages. Limits on bytes, nesting and values held at once
 * are tested on both sides of their edges.
 */
#include "core/json_read.h"
#include "core/json_stream.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace qhv::json {
namespace {

// Gives a marker text when the document parses, so a case that should have been refused fails its
// search with a readable message instead of reading an error that is not there.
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
  // A million open brackets would overflow the stack of a parser that recursed without a limit;
  // the refusal has to come at the 257th.
  const std::string deep_arrays(1024 * 1024, '[');
  std::string deep_objects;
  // One level takes the 5 bytes {"a": so the 257th brace stands at 256 * 5 + 1 = column 1281.
  for (int i = 0; i < 100'000; ++i) deep_objects += "{\"a\":";
  std::string deep_mixed;  // 256 levels are fine, the 257th is refused
  // Each round adds 6 bytes and two levels, so 128 rounds fill 768 bytes with exactly 256 levels
  // and the bracket added in the table is refused at column 769.
  for (int i = 0; i < 128; ++i) deep_mixed += "[{\"k\":";
  const std::string limit_ok = std::string(256, '[') + std::string(256, ']');
  const std::string limit_over = std::string(257, '[') + std::string(257, ']');
  struct Case {
    std::string text;
    std::string contains;
  };
  // The s suffix matters in the NUL rows: it makes a std::string of the literal's full length,
  // while a conversion from a char pointer would stop at the first NUL and hide the byte under
  // test.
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
  // One bracket, 100 spaces and the two bytes "1]" make 103 bytes, so a cap of 101 refuses the
  // document and a cap of 103, its exact size, accepts it.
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
  // Even levels open an object and odd ones an array. The closing loop runs the same index
  // backwards, so each bracket meets its partner; i-- > 0 lets the unsigned counter reach level 0
  // without wrapping.
  for (std::size_t i = 0; i < kMaxDepth; ++i) exact += (i % 2 == 0) ? "{\"k\":" : "[";
  exact += "1";
  for (std::size_t i = kMaxDepth; i-- > 0;) exact += (i % 2 == 0) ? "}" : "]";
  auto v = parse(exact);
  ASSERT_TRUE(v.has_value()) << v.error().message;
  // Copying and destroying a tree visit its nested children, so a tree at the limit shows that the
  // permitted depth is one these operations can bear.
  Value copy = *v;
  const Value* inner = &copy;
  std::size_t depth = 0;
  // Object members and array elements both live in items, so one loop walks down through both
  // kinds. The number at the bottom has no items and ends it.
  while (!inner->items.empty()) {
    inner = &inner->items[0];
    ++depth;
  }
  EXPECT_EQ(depth, kMaxDepth);
  EXPECT_EQ(inner->uinteger, 1u);
  // The sizes agree because the text has no whitespace and each object has a single member, so
  // neither sorting nor dropping repeats can change the length.
  EXPECT_EQ(to_any(copy).dump().size(), exact.size());
}

TEST(JsonParse, accepts_surrounding_whitespace) {
  EXPECT_TRUE(parse(" \t\r\n{}\n ").has_value());
}

TEST(JsonParse, keeps_members_in_document_order_with_repeats) {
  auto v = parse(R"({"b": 1, "a": [true, null], "b": "x"})").value();
  // keys and items run in parallel: items[i] is the value of keys[i]. Repeats are kept in both,
  // and find returns the first match, here the number 1 and not "x".
  ASSERT_EQ(v.keys, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(v.items[0].type, Type::Unsigned);
  EXPECT_EQ(v.items[1].items.size(), 2u);
  EXPECT_EQ(v.items[2].text, "x");
  EXPECT_EQ(v.find("b")->uinteger, 1u);
}

TEST(JsonParse, numbers_keep_their_exact_kind) {
  // An integer that fits is Unsigned when written without a minus and Integer with one.
  // 18446744073709551615 is the largest u64; one more turns into a Float and loses its exactness.
  // An exponent makes a Float even of a whole number such as 1e2.
  auto v = parse("[0, -1, 4.5, 1e2, 18446744073709551615, 18446744073709551616]").value();
  EXPECT_EQ(v.items[0].type, Type::Unsigned);
  EXPECT_EQ(v.items[1].type, Type::Integer);
  EXPECT_EQ(v.items[2].type, Type::Float);
  EXPECT_EQ(v.items[3].type, Type::Float);
  EXPECT_EQ(v.items[4].type, Type::Unsigned);
  EXPECT_EQ(v.items[5].type, Type::Float);  // past u64: no longer an integer
}

TEST(JsonParse, minus_zero_is_a_signed_integer_that_no_unsigned_reader_takes) {
  // The minus sign alone decides the type. Without that rule -0 would become plain 0 and pass the
  // unsigned readers, though the text was written as a signed number.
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
  // A value's position is the end of its token: on the second line null fills columns 8 to 11, so
  // the message says column 11.
  EXPECT_EQ(v.items[0].pos.line, 2u);
  auto e = read_string(v.items[0]);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().message, "invalid type: null, expected a string at line 2 column 11");
}

// A record of every reader kind, read from a tree and from a document's events alike.
struct Leaf {
  std::string name;
  std::uint32_t n = 0;
};
struct Record {
  std::uint32_t count = 0;
  std::vector<Leaf> leaves;
  std::map<std::string, Leaf> named;
  std::optional<Leaf> maybe;
  std::vector<std::string> whole;  // taken whole
};
// The trailing true marks a field as required. A Leaf may leave out name and keep the empty
// default, but not n. The order of the table is also the order of the elements in the array form,
// so ["b",2] reads as name b and n 2.
const Field<Leaf> kLeafFields[] = {
    {"name", field_of(&Leaf::name, read_string)},
    {"n", field_of(&Leaf::n, read_u32), true},
};
const ReaderOf<Leaf> kLeaf = struct_of<Leaf>("Leaf", kLeafFields);
// None of these fields is required, so an empty object is a valid Record. read_by hands the nested
// value to a reader that can follow events, while field_of works on a finished Value, so whole is
// built in memory before it is converted.
const Field<Record> kRecordFields[] = {
    {"count", field_of(&Record::count, read_u32)},
    read_by("leaves", &Record::leaves, array_of(kLeaf)),
    read_by("named", &Record::named, map_of(kLeaf)),
    read_by("maybe", &Record::maybe, null_or(kLeaf)),
    {"whole", field_of(&Record::whole, [](const Value& v) { return read_array(v, read_string); })},
};
// ObjectOnly takes away the array form that kLeaf still accepts, which is why the document [1] is
// refused as a Record.
const ReaderOf<Record> kRecord = struct_of<Record>("Record", kRecordFields, StructForms::ObjectOnly);

// An empty string stands for success and anything else is the error message, so the outcomes of
// the two routes can be compared as plain strings. out is written only on success.
std::string through_tree(std::string_view text, Record* out = nullptr) {
  auto tree = parse(text);
  if (!tree) return tree.error().message;
  auto r = read_value_into(*tree, Record{}, kRecord);
  if (r && out) *out = *r;
  return r ? "" : r.error().message;
}

// max_values bounds how many built values may be held at the same time, not how many the document
// contains. The default of 1000 is far above what the shared cases need.
std::string through_events(std::string_view text, Record* out = nullptr, std::size_t max_values = 1000) {
  auto r = read_document_into(text, {}, max_values, Record{}, kRecord);
  if (r && out) *out = *r;
  return r ? "" : r.error().message;
}

TEST(JsonRecords, a_document_read_from_its_events_reads_and_refuses_as_its_tree_does) {
  // Rows carry no expected text, since the tree route is the reference for the event route. The
  // checks after the loop pick rows 0, 3 and 20 by index, so a new row belongs at the end.
  const std::string_view cases[] = {
      R"({"count":3,"leaves":[{"name":"a","n":1},["b",2]],"named":{"x":{"n":5},"x":{"n":6}},"maybe":{"n":7},"whole":["p","q"]})",
      R"({"maybe":null,"unknown":{"deep":[[[1]]],"s":"t"},"leaves":[]})",
      R"({"count":"3"})",
      R"({"count":1,"count":2})",
      R"([1])",
      R"(5)",
      R"({"leaves":{}})",
      R"({"leaves":[5]})",
      R"({"leaves":[{"name":"a"}]})",
      R"({"leaves":[["a"]]})",
      R"({"leaves":[["a",1,2]]})",
      R"({"leaves":[[5,1,2]]})",
      R"({"leaves":[[5]]})",
      R"({"named":[]})",
      R"({"named":{"a":null}})",
      R"({"maybe":5})",
      R"({"maybe":[]})",
      R"({"whole":["a",1]})",
      R"({"whole":{}})",
      R"({"count":true} x)",
      R"({"count":"bad","later":[1,)",
      "{\n  \"leaves\": [\n    {\"n\": -1}\n  ]\n}",
  };
  for (std::string_view text : cases) {
    Record from_tree;
    Record from_events;
    const std::string tree_says = through_tree(text, &from_tree);
    EXPECT_EQ(through_events(text, &from_events), tree_says) << text;
    // When both routes refuse, the equal messages are the whole result, and the records still hold
    // their defaults.
    if (tree_says.empty()) {
      EXPECT_EQ(from_events.count, from_tree.count);
      ASSERT_EQ(from_events.leaves.size(), from_tree.leaves.size());
      for (std::size_t i = 0; i < from_tree.leaves.size(); ++i) {
        EXPECT_EQ(from_events.leaves[i].name, from_tree.leaves[i].name);
        EXPECT_EQ(from_events.leaves[i].n, from_tree.leaves[i].n);
      }
      EXPECT_EQ(from_events.named.size(), from_tree.named.size());
      EXPECT_EQ(from_events.maybe.has_value(), from_tree.maybe.has_value());
      EXPECT_EQ(from_events.whole, from_tree.whole);
    }
  }
  Record read;
  ASSERT_EQ(through_events(cases[0], &read), "");
  EXPECT_EQ(read.count, 3u);
  ASSERT_EQ(read.leaves.size(), 2u);
  EXPECT_EQ(read.leaves[1].name, "b");
  EXPECT_EQ(read.named.at("x").n, 6u);  // a repeated name: the later wins
  EXPECT_EQ(read.maybe->n, 7u);
  // The position is the end of the repeated key: the second "count" fills columns 12 to 18.
  EXPECT_EQ(through_events(cases[3]), "duplicate field `count` at line 1 column 18");
  // The document's own refusal wins, as when the tree was built first.
  EXPECT_TRUE(through_events(cases[20]).find("syntax error") != std::string::npos) << through_events(cases[20]);
}

TEST(JsonRecords, values_under_unknown_keys_are_never_built_and_values_taken_whole_are_bounded) {
  // Both arrays have 10,000 elements while the cap is 8. The read can succeed only if values under
  // an unknown key are skipped without being built and each leaf is released before the next one
  // is read.
  std::string wide = R"({"unknown":[)";
  for (int i = 0; i < 10'000; ++i) wide += i ? ",{\"a\":[0,0]}" : "{\"a\":[0,0]}";
  wide += R"(],"leaves":[)";
  for (int i = 0; i < 10'000; ++i) wide += i ? R"(,{"n":1})" : R"({"n":1})";
  wide += "]}";
  Record read;
  EXPECT_EQ(through_events(wide, &read, 8), "");
  EXPECT_EQ(read.leaves.size(), 10'000u);
  // The array counts as a value beside its strings: eight strings make nine and pass the cap,
  // seven make exactly eight and fit.
  EXPECT_TRUE(through_events(R"({"whole":["a","b","c","d","e","f","g","h"]})", nullptr, 8)
                  .starts_with("more than 8 values held at once"));
  EXPECT_EQ(through_events(R"({"whole":["a","b","c","d","e","f","g"]})", nullptr, 8), "");
  // Nesting counts everywhere, skipped values included.
  const std::string deep = R"({"unknown":)" + std::string(300, '[');
  EXPECT_TRUE(through_events(deep).starts_with("nesting deeper than 256 levels at line 1 column")) << through_events(deep);
  EXPECT_EQ(through_events(deep), through_tree(deep));
  // 1e400 is beyond the range of a double, and the document is refused for it even though nobody
  // asks for the value.
  EXPECT_FALSE(through_events(R"({"unknown":[1e400]})").empty());
}

TEST(JsonRead, integers_by_range_and_exact_type) {
  struct Case {
    std::string_view text;
    bool u16, u32, u64, i32;
  };
  // Rows sit on the edges of the ranges: 65535 is the last u16, 4294967295 the last u32, and
  // -2147483649 lies one below the smallest i32. 4.0 is refused by all four readers because the
  // type comes from how the number is written, not from whether it is whole.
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
  // The two messages differ on purpose: -1 is an integer outside the range, so its value is
  // invalid, while 4.5 has the wrong type altogether.
  EXPECT_EQ(read_u32(parse("-1").value()).error().message,
            "invalid value: integer `-1`, expected u32 at line 1 column 2");
  EXPECT_EQ(read_u32(parse("4.5").value()).error().message,
            "invalid type: floating point `4.5`, expected u32 at line 1 column 3");
}

TEST(JsonRead, any_value_sorts_members_and_keeps_the_last_repeat) {
  auto v = parse(R"({"b": 1, "a": {"z": 1, "y": 2, "z": 3}})").value();
  // The repeated z keeps its last value here, while find on the tree returns the first, so the two
  // must not be swapped where repeats matter.
  EXPECT_EQ(to_any(v).dump(), R"({"a":{"y":2,"z":3},"b":1})");
}

constexpr std::string_view kColours[] = {"red", "green"};

TEST(JsonRead, unit_enums_by_name_or_single_member_object) {
  // The result is the index into the list of names, so the order of kColours is part of the
  // meaning: green is 1 and red is 0. In the object form the member's value has to be null.
  EXPECT_EQ(read_unit_enum(parse("\"green\"").value(), kColours, "Colour").value(), 1u);
  EXPECT_EQ(read_unit_enum(parse(R"({"red": null})").value(), kColours, "Colour").value(), 0u);
  EXPECT_EQ(read_unit_enum(parse("\"Red\"").value(), kColours, "Colour").error().message,
            "unknown variant `Red`, expected `red` or `green` at line 1 column 5");
  EXPECT_FALSE(read_unit_enum(parse(R"({"red": 1})").value(), kColours, "Colour"));
  EXPECT_FALSE(read_unit_enum(parse(R"({})").value(), kColours, "Colour"));
  EXPECT_FALSE(read_unit_enum(parse("null").value(), kColours, "Colour"));
}

struct Point {
  // The defaults 7 and "p" differ from zero and empty, so a test can tell a field that was left
  // alone from one that was reset.
  std::uint32_t x = 7;
  std::string name = "p";
};

// x is optional and also answers to the name ex; name is required. Both spellings fill the same
// field, so giving x and ex together counts as a duplicate and is reported under the main name x.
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
  // Object input may leave out optional fields and may carry unknown ones, which are ignored.
  // Array input has to match the field count exactly, so [9] is refused, as is a list of three.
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
  // The same text passes in the table above; only the form argument makes the difference.
  EXPECT_FALSE(read_point(R"([9, "a"])", StructForms::ObjectOnly).has_value());
}

TEST(JsonRead, optional_and_array_helpers) {
  // null gives a success that holds an empty optional, which is not the same as a failed read, so
  // the test checks value() before has_value().
  auto null_value = parse("null").value();
  EXPECT_FALSE(read_optional(null_value, read_string).value().has_value());
  EXPECT_EQ(read_optional(parse("\"a\"").value(), read_string).value(), "a");
  EXPECT_EQ(read_array(parse(R"(["a","b"])").value(), read_string).value().size(), 2u);
  EXPECT_FALSE(read_array(parse(R"(["a",1])").value(), read_string).has_value());
  EXPECT_FALSE(read_array(parse(R"("a")").value(), read_string).has_value());
}

}  // namespace
}  // namespace qhv::json
