// Strict JSON reading.
//
// Documents from outside (settings.json, command arguments, server answers, records on disk)
// are parsed into a `json::Value` tree that keeps every member in document order, repeated
// names included, with the exact JSON type of every number and the line and column where
// each value was read. Typed readers then map the tree onto our records: exact types (an
// integer is not a float, null is not a string), integer ranges, struct-as-object or
// struct-as-sequence, enum names, and repeated known fields refused. Every error carries a
// description in the usual "invalid type: null, expected a string at line 3 column 18" form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace qhv::json {

struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

enum class Type : std::uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

// One parsed JSON value. Objects keep their members as parallel `keys` / `items`, in
// document order and with repeated names kept, so that each reader decides what a
// repetition means.
struct Value {
  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;     // Type::Integer (negative numbers, and "-0")
  std::uint64_t uinteger = 0;   // Type::Unsigned (non-negative integers)
  double number = 0;            // Type::Float
  std::string text;             // Type::String; for Type::Float the number as written; "-0" for its integer
  std::vector<std::string> keys;
  std::vector<Position> key_positions;
  std::vector<Value> items;     // array elements, or object member values
  Position pos;                 // where the value (for containers: its opening) was read
  Position end;                 // containers: where their closing bracket was read

  bool is_null() const { return type == Type::Null; }
  bool is_object() const { return type == Type::Object; }
  bool is_array() const { return type == Type::Array; }
  bool is_string() const { return type == Type::String; }
  // The value of the first member named `key`, or nullptr.
  const Value* find(std::string_view key) const;
  // The value of the last member named `key` (as a JSON map reads it), or nullptr.
  const Value* find_last(std::string_view key) const;
  Value* find_last(std::string_view key) {
    return const_cast<Value*>(std::as_const(*this).find_last(key));
  }
};

struct Error {
  std::string message;
};

template <class T>
using Read = std::expected<T, Error>;

// Limits of one document. Every document from outside has a byte cap fit for it; the
// nesting limit keeps the tree (whose destruction and copies recurse) shallow.
inline constexpr std::size_t kMiB = 1024 * 1024;
inline constexpr std::size_t kMaxDepth = 256;
// Byte caps per document, to be passed as ParseLimits::max_bytes.
inline constexpr std::size_t kRequestLineMaxBytes = 16 * kMiB;  // a page/host message
inline constexpr std::size_t kSettingsMaxBytes = 16 * kMiB;     // settings.json
inline constexpr std::size_t kManifestMaxBytes = 64 * kMiB;     // checksums.json
inline constexpr std::size_t kDashboardMaxBytes = 1 * kMiB;     // the dashboard's answer
// The cap of a reader that names none: the largest of the caps above.
inline constexpr std::size_t kDefaultMaxBytes = kManifestMaxBytes;

struct ParseLimits {
  std::size_t max_bytes = kDefaultMaxBytes;
  std::size_t max_depth = kMaxDepth;  // arrays and objects open at once
};

// Parses one complete document. Refused: a document longer than `limits.max_bytes`, a
// byte-order mark, a NUL byte anywhere, nesting deeper than `limits.max_depth`, anything
// but whitespace after the value, invalid UTF-8, and every syntax error, each with its line
// and column. Example: json::parse(text, {.max_bytes = json::kManifestMaxBytes}).
Read<Value> parse(std::string_view text, ParseLimits limits = {});

// "document of {size} bytes is larger than the limit of {max_bytes} bytes".
Error too_large(std::size_t size, std::size_t max_bytes);

// Error builders, in the usual wording.
std::string describe(const Value& v);  // "null", "integer `5`", "string \"x\"", "map" ...
Error at(Position pos, std::string_view message);
Error invalid_type(const Value& v, std::string_view expected);
Error invalid_value(const Value& v, std::string_view expected);
Error unknown_variant(const Value& v, std::string_view name,
                      std::span<const std::string_view> accepted);
Error missing_field(Position pos, std::string_view name);
Error duplicate_field(Position pos, std::string_view name);
Error invalid_length(Position pos, std::size_t length, std::string_view expected);

// Scalars.
Read<bool> read_bool(const Value& v);
Read<std::string> read_string(const Value& v);
Read<std::uint16_t> read_u16(const Value& v);
Read<std::uint32_t> read_u32(const Value& v);
Read<std::uint64_t> read_u64(const Value& v);
Read<std::int32_t> read_i32(const Value& v);
Read<std::int64_t> read_i64(const Value& v);
Read<double> read_f64(const Value& v);  // integers are accepted as numbers too

// Any JSON value, as a plain nlohmann value: object members sorted by name, and where a
// name repeats the last value wins.
nlohmann::json to_any(const Value& v);

// null gives none, anything else is read by `read`.
template <class F>
auto read_optional(const Value& v, F&& read)
    -> Read<std::optional<typename std::invoke_result_t<F, const Value&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Value&>::value_type;
  if (v.is_null()) return std::optional<T>{};
  auto r = read(v);
  if (!r) return std::unexpected(std::move(r).error());
  return std::optional<T>(std::move(*r));
}

// A JSON array whose every element is read by `read`.
template <class F>
auto read_array(const Value& v, F&& read, std::string_view expected = "a sequence")
    -> Read<std::vector<typename std::invoke_result_t<F, const Value&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Value&>::value_type;
  if (!v.is_array()) return std::unexpected(invalid_type(v, expected));
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const Value& item : v.items) {
    auto r = read(item);
    if (!r) return std::unexpected(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

// A unit enum: the variant name as a string, or a one-member object {"name": null}.
// Answers the index of the name in `names`.
Read<std::size_t> read_unit_enum(const Value& v, std::span<const std::string_view> names,
                                 std::string_view enum_name);

// Reading a value from its parts: as the parser of a document hands them over, or as a tree
// replays them, so that one reader serves both and a record can be read from a document
// without a tree of all of it.
class ValueReader {
 public:
  // The reader of a member or element; nullptr skips that value unread.
  using Child = std::expected<std::unique_ptr<ValueReader>, Error>;

  virtual ~ValueReader() = default;
  // Whether a container of this type is built whole and handed to `value`.
  virtual bool takes_whole(Type type) const = 0;
  // A scalar, or a container taken whole.
  virtual std::optional<Error> value(const Value& v) = 0;
  // Otherwise the container opens, the reader of each member (with its key) or element (no
  // key) is asked for, that child's value is read, and the container closes.
  virtual std::optional<Error> open(Type, Position) { return std::nullopt; }
  virtual Child child(const std::string* /*key*/, Position /*key_pos*/) { return nullptr; }
  virtual std::optional<Error> child_done() { return std::nullopt; }
  virtual std::optional<Error> close(Position /*end*/) { return std::nullopt; }
};

// Reads `v` through `reader`, part by part as a document would hand it over.
std::optional<Error> read_value(const Value& v, ValueReader& reader);

// A reader that takes any value whole and gives it to `read`.
std::unique_ptr<ValueReader> whole_value(std::function<std::optional<Error>(const Value&)> read);

// Struct reading. Each field names its key (and an optional second name that counts as
// the same key), whether it must be present, and how its value is read into the record:
// whole by `read`, or part by part by the reader `stream` gives.
template <class T>
struct Field {
  std::string_view name;
  std::function<std::optional<Error>(const Value&, T&)> read;
  bool required = false;
  std::string_view alias = {};
  // How the field is written (core/json_record.h); empty for records that are only read.
  std::function<nlohmann::ordered_json(const T&)> write = {};
  // When given, the field is written only for records it accepts.
  std::function<bool(const T&)> present = {};
  // When given, the field's value is read part by part into the record.
  std::function<std::unique_ptr<ValueReader>(T&)> stream = {};
};

enum class StructForms : std::uint8_t { ObjectOnly, ObjectOrArray };

namespace detail {
struct FieldView {
  std::string_view name;
  std::string_view alias;
  bool required;
};
// The reader of a struct whose fields are matched to members (or, in the array form, to
// elements in order); `reader_of(field index)` reads a field's value.
std::unique_ptr<ValueReader> struct_reader(std::string_view struct_name, std::vector<FieldView> fields,
                                           StructForms forms,
                                           std::function<std::unique_ptr<ValueReader>(std::size_t)> reader_of);
}  // namespace detail

// A reader of a struct into `out`, which holds the defaults: an object whose members are
// matched by exact name (unknown names skipped unread, a repeated field refused, missing
// fields keep their default), or with StructForms::ObjectOrArray also an array holding the
// fields in order (a shorter array keeps the rest at their defaults, a longer one is refused).
template <class T>
std::unique_ptr<ValueReader> struct_reader(std::string_view struct_name, std::span<const Field<T>> fields, T& out,
                                           StructForms forms = StructForms::ObjectOrArray) {
  std::vector<detail::FieldView> views;
  views.reserve(fields.size());
  for (const auto& f : fields) views.push_back({f.name, f.alias, f.required});
  return detail::struct_reader(struct_name, std::move(views), forms,
                               [fields, &out](std::size_t i) -> std::unique_ptr<ValueReader> {
                                 const Field<T>& f = fields[i];
                                 if (f.stream) return f.stream(out);
                                 return whole_value([&f, &out](const Value& v) { return f.read(v, out); });
                               });
}

// Reads `v` into a copy of `defaults` by struct_reader's rules.
template <class T>
Read<T> read_struct(const Value& v, std::string_view struct_name,
                    std::span<const Field<T>> fields, T defaults,
                    StructForms forms = StructForms::ObjectOrArray) {
  auto reader = struct_reader<T>(struct_name, fields, defaults, forms);
  if (auto error = read_value(v, *reader)) return std::unexpected(std::move(*error));
  return defaults;
}

// Adapts a reader of one value to a field setter: field_of(&T::member, read_u32).
template <class T, class M, class F>
std::function<std::optional<Error>(const Value&, T&)> field_of(M T::*member, F read) {
  return [member, read](const Value& v, T& out) -> std::optional<Error> {
    auto r = read(v);
    if (!r) return std::move(r).error();
    out.*member = std::move(*r);
    return std::nullopt;
  };
}

// A field read part by part by `reader(M&)`, for records that are only read.
template <class T, class M, class R>
Field<T> read_by(std::string_view name, M T::*member, R reader) {
  Field<T> f{name, {}};
  f.stream = [member, reader](T& record) { return reader(record.*member); };
  return f;
}

}  // namespace qhv::json
