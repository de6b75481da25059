/*
 * Looks up members in a parsed JSON tree, words the errors, converts scalars with exact type and
 * range checks, and drives readers that take a value in parts. `read_value` walks a finished tree
 * and makes the same calls on a `ValueReader` that json_stream.cpp makes while parsing: `open`,
 * `child` and `child_done` for the parts, then `close`. `StructReader` is the reader for records.
 * For the array form it wraps its field readers in `Deferred`, so an element's error waits until
 * `close` has checked the length.
 */
#include "core/json_read.h"

#include "core/json_tree.h"

#include <limits>
#include <memory>

#include <fmt/format.h>

namespace qhv::json {

namespace {

// One name gives "`a`", two give "`a` or `b`", three give "`a`, `b`, or `c`"; an empty list gives
// an empty string.
std::string join_variants(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? (names.size() == 2 ? " or " : ", or ") : ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// Relies on the tree's split: Unsigned holds the non-negative numbers, Integer the negative ones
// and "-0". Each branch therefore needs only one bound. A number outside the range is an invalid
// value, anything that is not an integer an invalid type: 70000 read as u16 exceeds 65535 and
// gives the former, 1.5 the latter.
template <class T>
Read<T> read_integer(const Value& v, std::string_view name) {
  if (v.type == Type::Unsigned) {
    if (v.uinteger <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return static_cast<T>(v.uinteger);
    }
    return std::unexpected(invalid_value(v, name));
  }
  if (v.type == Type::Integer) {
    // An unsigned target refuses whatever is stored as Integer, "-0" included. For a signed one
    // the lower bound is enough, since these numbers are never above zero.
    if constexpr (std::numeric_limits<T>::is_signed) {
      if (v.integer >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        return static_cast<T>(v.integer);
      }
    }
    return std::unexpected(invalid_value(v, name));
  }
  return std::unexpected(invalid_type(v, name));
}

}  // namespace

// The result points into `items`, so it is valid only while that vector is left unchanged.
const Value* Value::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

const Value* Value::find_last(std::string_view key) const {
  const Value* found = nullptr;
  // Runs to the end without stopping at a match, so a later repetition replaces an earlier one, as
  // in `to_any`.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) found = &items[i];
  }
  return found;
}

Error too_large(std::size_t size, std::size_t max_bytes) {
  return Error{fmt::format("document of {} bytes is larger than the limit of {} bytes", size,
                           max_bytes)};
}

// `parse_bounded` passes at least 1 as the last argument, so its callers cannot end up with this
// 0.
Read<Value> parse(std::string_view text, ParseLimits limits) { return detail::parse_tree(text, limits, 0); }

std::string describe(const Value& v) {
  switch (v.type) {
    case Type::Null: return "null";
    case Type::Bool: return fmt::format("boolean `{}`", v.boolean);
    case Type::Integer:
      // `text` is set here only for "-0", whose `integer` is plain 0 and would lose the sign in
      // the message.
      return v.text.empty() ? fmt::format("integer `{}`", v.integer) : fmt::format("integer `{}`", v.text);
    case Type::Unsigned: return fmt::format("integer `{}`", v.uinteger);
    case Type::Float: return fmt::format("floating point `{}`", v.text);
    // `dump` adds the quotes and escapes. With the `replace` handler, invalid UTF-8 becomes a
    // replacement character; the default handler would throw while an error is being worded.
    case Type::String: return fmt::format("string {}", nlohmann::json(v.text).dump(
                                                          -1, ' ', false,
                                                          nlohmann::json::error_handler_t::replace));
    case Type::Array: return "sequence";
    case Type::Object: return "map";
  }
  return "value";
}

Error at(Position pos, std::string_view message) {
  return Error{fmt::format("{} at line {} column {}", message, pos.line, pos.column)};
}

Error invalid_type(const Value& v, std::string_view expected) {
  return at(v.pos, fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

Error invalid_value(const Value& v, std::string_view expected) {
  return at(v.pos, fmt::format("invalid value: {}, expected {}", describe(v), expected));
}

// `name` is passed apart from `v` because in the form {"name": null} it is the key, while `v` is
// the object that gives the position.
Error unknown_variant(const Value& v, std::string_view name,
                      std::span<const std::string_view> accepted) {
  return at(v.pos, fmt::format("unknown variant `{}`, expected {}", name, join_variants(accepted)));
}

Error missing_field(Position pos, std::string_view name) {
  return at(pos, fmt::format("missing field `{}`", name));
}

Error duplicate_field(Position pos, std::string_view name) {
  return at(pos, fmt::format("duplicate field `{}`", name));
}

Error invalid_length(Position pos, std::size_t length, std::string_view expected) {
  return at(pos, fmt::format("invalid length {}, expected {}", length, expected));
}

Read<bool> read_bool(const Value& v) {
  if (v.type != Type::Bool) return std::unexpected(invalid_type(v, "a boolean"));
  return v.boolean;
}

Read<std::string> read_string(const Value& v) {
  if (v.type != Type::String) return std::unexpected(invalid_type(v, "a string"));
  return v.text;
}

Read<std::uint16_t> read_u16(const Value& v) { return read_integer<std::uint16_t>(v, "u16"); }
Read<std::uint32_t> read_u32(const Value& v) { return read_integer<std::uint32_t>(v, "u32"); }
Read<std::uint64_t> read_u64(const Value& v) { return read_integer<std::uint64_t>(v, "u64"); }
Read<std::int32_t> read_i32(const Value& v) { return read_integer<std::int32_t>(v, "i32"); }
Read<std::int64_t> read_i64(const Value& v) { return read_integer<std::int64_t>(v, "i64"); }

// Integers beyond 2^53 are rounded to the nearest double: 9007199254740993 becomes
// 9007199254740992.
Read<double> read_f64(const Value& v) {
  switch (v.type) {
    case Type::Float: return v.number;
    case Type::Unsigned: return static_cast<double>(v.uinteger);
    case Type::Integer: return static_cast<double>(v.integer);
    default: return std::unexpected(invalid_type(v, "f64"));
  }
}

nlohmann::json to_any(const Value& v) {
  switch (v.type) {
    case Type::Null: return nullptr;
    case Type::Bool: return v.boolean;
    case Type::Integer: return v.integer;
    case Type::Unsigned: return v.uinteger;
    case Type::Float: return v.number;
    case Type::String: return v.text;
    case Type::Array: {
      // Starting from an explicit array keeps an empty sequence as [] rather than null; the object
      // case does the same for {}.
      nlohmann::json out = nlohmann::json::array();
      for (const Value& item : v.items) out.push_back(to_any(item));
      return out;
    }
    case Type::Object: {
      nlohmann::json out = nlohmann::json::object();
      for (std::size_t i = 0; i < v.keys.size(); ++i) out[v.keys[i]] = to_any(v.items[i]);
      return out;
    }
  }
  return nullptr;
}

Read<std::size_t> read_unit_enum(const Value& v, std::span<const std::string_view> names,
                                 std::string_view enum_name) {
  auto index_of = [&](const std::string& name, const Value& where) -> Read<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::unexpected(unknown_variant(where, name, names));
  };
  if (v.is_string()) return index_of(v.text, v);
  // An object with no members or with several falls through to the invalid type error below.
  if (v.is_object() && v.keys.size() == 1) {
    // The name is checked before the content, so {"nope": 1} reports the unknown variant and not
    // the 1.
    auto index = index_of(v.keys[0], v);
    if (!index) return index;
    if (!v.items[0].is_null()) return std::unexpected(invalid_type(v.items[0], "unit variant"));
    return index;
  }
  return std::unexpected(invalid_type(v, fmt::format("enum {}", enum_name)));
}


namespace {

class WholeValue final : public ValueReader {
 public:
  explicit WholeValue(std::function<std::optional<Error>(const Value&)> read) : read_(std::move(read)) {}
  bool takes_whole(Type) const override { return true; }
  std::optional<Error> value(const Value& v) override { return read_(v); }

 private:
  std::function<std::optional<Error>(const Value&)> read_;
};

// Keeps the first error of a reader and its children instead of reporting it, and reads
// nothing more once one came: the array form of a struct checks its length first.
class Deferred final : public ValueReader {
 public:
  Deferred(std::unique_ptr<ValueReader> inner, std::shared_ptr<std::optional<Error>> first)
      : inner_(std::move(inner)), first_(std::move(first)) {}

  bool takes_whole(Type type) const override { return inner_->takes_whole(type); }
  std::optional<Error> value(const Value& v) override { return keep([&] { return inner_->value(v); }); }
  std::optional<Error> open(Type type, Position pos) override {
    return keep([&] { return inner_->open(type, pos); });
  }
  Child child(const std::string* key, Position key_pos) override {
    // After an error the remaining parts are skipped unread, so a reader whose `open` failed is
    // never asked for children.
    if (*first_) return nullptr;
    auto c = inner_->child(key, key_pos);
    if (!c) {
      *first_ = std::move(c).error();
      return nullptr;
    }
    // A null child has to stay null to mean "skip"; wrapped, it would be called through a null
    // pointer.
    if (*c == nullptr) return nullptr;
    return std::make_unique<Deferred>(std::move(*c), first_);
  }
  std::optional<Error> child_done() override { return keep([&] { return inner_->child_done(); }); }
  std::optional<Error> close(Position end) override { return keep([&] { return inner_->close(end); }); }

 private:
  // Reports success even when `step` fails, so that the walk goes on and the outer array is
  // counted to its end. Once an error is kept, no further step runs.
  template <class F>
  std::optional<Error> keep(F&& step) {
    if (*first_) return std::nullopt;
    if (auto e = step()) *first_ = std::move(e);
    return std::nullopt;
  }

  std::unique_ptr<ValueReader> inner_;
  std::shared_ptr<std::optional<Error>> first_;
};

// Serves one value only: `seen_`, `count_` and the kept error are not reset. The struct name and
// field names are views, so their text must outlive the reader.
class StructReader final : public ValueReader {
 public:
  StructReader(std::string_view name, std::vector<detail::FieldView> fields, StructForms forms,
               std::function<std::unique_ptr<ValueReader>(std::size_t)> reader_of)
      : name_(name), fields_(std::move(fields)), forms_(forms), reader_of_(std::move(reader_of)),
        seen_(fields_.size(), false) {}

  bool takes_whole(Type) const override { return false; }
  // Containers go through `open`, so only scalars arrive here, and none of them is a struct.
  std::optional<Error> value(const Value& v) override { return invalid_type(v, expected()); }

  std::optional<Error> open(Type type, Position pos) override {
    if (type == Type::Array && forms_ == StructForms::ObjectOnly) {
      Value shown;
      shown.type = Type::Array;
      shown.pos = pos;
      return invalid_type(shown, expected());
    }
    array_ = type == Type::Array;
    return std::nullopt;
  }

  Child child(const std::string* key, Position key_pos) override {
    if (array_) {
      // Elements past the last field are counted too, because `close` reports the real length.
      const std::size_t i = count_++;
      if (i >= fields_.size() || *element_error_) return nullptr;
      return std::make_unique<Deferred>(reader_of_(i), element_error_);
    }
    std::size_t index = fields_.size();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      // Without the emptiness test, a member with the key "" would match the first field that has
      // no alias.
      if (fields_[i].name == *key || (!fields_[i].alias.empty() && fields_[i].alias == *key)) {
        index = i;
        break;
      }
    }
    if (index == fields_.size()) return nullptr;  // unknown member: skipped
    // Name and alias share one flag, so giving a field once under each is refused as well. The
    // message shows the main name whichever was written.
    if (seen_[index]) return std::unexpected(duplicate_field(key_pos, fields_[index].name));
    seen_[index] = true;
    return reader_of_(index);
  }

  // In the array form, excess length comes first, then the kept element error, then a shortage.
  // With two fields, ["bad", 1, 2] reports length 3 even if the first element failed to read. A
  // short array is refused only if a field left without an element is required.
  std::optional<Error> close(Position end) override {
    if (array_) {
      const auto too_long_or_short = [&] {
        return invalid_length(end, count_, fmt::format("struct {} with {} elements", name_, fields_.size()));
      };
      if (count_ > fields_.size()) return too_long_or_short();
      if (*element_error_) return std::move(**element_error_);
      for (std::size_t i = count_; i < fields_.size(); ++i) {
        if (fields_[i].required) return too_long_or_short();
      }
      return std::nullopt;
    }
    // The first missing field in table order is reported, at the position of the closing bracket.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].required && !seen_[i]) return missing_field(end, fields_[i].name);
    }
    return std::nullopt;
  }

 private:
  std::string expected() const { return fmt::format("struct {}", name_); }

  std::string_view name_;
  std::vector<detail::FieldView> fields_;
  StructForms forms_;
  std::function<std::unique_ptr<ValueReader>(std::size_t)> reader_of_;
  // Must stay declared after `fields_`: members are initialised in declaration order, and the
  // constructor sizes this one from it.
  std::vector<bool> seen_;
  bool array_ = false;
  std::size_t count_ = 0;
  // Shared with the `Deferred` wrappers of all elements and their children, so the first error
  // among them is the one kept.
  std::shared_ptr<std::optional<Error>> element_error_ = std::make_shared<std::optional<Error>>();
};

}  // namespace

// Recurses once per nesting level. For objects, `keys`, `key_positions` and `items` must have
// equal length, as one index serves all three.
std::optional<Error> read_value(const Value& v, ValueReader& reader) {
  const bool container = v.is_array() || v.is_object();
  if (!container || reader.takes_whole(v.type)) return reader.value(v);
  if (auto e = reader.open(v.type, v.pos)) return e;
  for (std::size_t i = 0; i < v.items.size(); ++i) {
    auto child = v.is_object() ? reader.child(&v.keys[i], v.key_positions[i]) : reader.child(nullptr, v.items[i].pos);
    if (!child) return std::move(child).error();
    // A skipped value gets no `child_done`, just as in the streaming reader.
    if (*child == nullptr) continue;
    if (auto e = read_value(v.items[i], **child)) return e;
    // Called while the child reader still exists; it is destroyed at the end of this iteration.
    if (auto e = reader.child_done()) return e;
  }
  return reader.close(v.end);
}

std::unique_ptr<ValueReader> whole_value(std::function<std::optional<Error>(const Value&)> read) {
  return std::make_unique<WholeValue>(std::move(read));
}

namespace detail {

// The template of the same name in the header reduces its typed fields to views and a callback by
// index, which keeps `StructReader` free of the record's type.
std::unique_ptr<ValueReader> struct_reader(std::string_view struct_name, std::vector<FieldView> fields,
                                           StructForms forms,
                                           std::function<std::unique_ptr<ValueReader>(std::size_t)> reader_of) {
  return std::make_unique<StructReader>(struct_name, std::move(fields), forms, std::move(reader_of));
}

}  // namespace detail

}  // namespace qhv::json
