#include "core/json_read.h"
#include "core/json_stream.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include <fmt/format.h>

namespace qhv::json {

namespace {

constexpr std::size_t kMaxErrorText = 256;

// An input iterator over the text that publishes how far the parser has read, so that each
// SAX event knows where in the document it happened.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator(const char* p, const char** consumed) : p_(p), consumed_(consumed) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    if (consumed_ != nullptr) *consumed_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_;
  const char** consumed_;
};

// Turns byte offsets into line and column; offsets only ever grow during a parse.
class PositionTracker {
 public:
  explicit PositionTracker(std::string_view text) : text_(text) {}

  Position at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset < offset_) {  // never happens during a parse; recount to stay correct
      offset_ = 0;
      pos_ = {};
    }
    for (; offset_ < offset; ++offset_) {
      if (text_[offset_] == '\n') {
        ++pos_.line;
        pos_.column = 0;
      } else {
        ++pos_.column;
      }
    }
    return pos_;
  }

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
  Position pos_;
};

class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // max_values: how many values the tree may hold at once, 0 for no limit.
  TreeBuilder(std::string_view text, const char** consumed, std::size_t max_depth,
              const StreamedArray* streamed = nullptr, std::size_t max_values = 0)
      : begin_(text.data()),
        consumed_(consumed),
        tracker_(text),
        max_depth_(max_depth),
        streamed_(streamed),
        max_values_(max_values) {}

  bool null() override {
    return add(Value{}) != nullptr;
  }
  bool boolean(bool val) override {
    Value v;
    v.type = Type::Bool;
    v.boolean = val;
    return add(std::move(v)) != nullptr;
  }
  // The lexer hands signed integers here and unsigned ones to number_unsigned, so a value
  // of 0 here was written "-0": it stays a signed integer, which no unsigned reader takes.
  bool number_integer(number_integer_t val) override {
    Value v;
    v.type = Type::Integer;
    v.integer = val;
    if (val == 0) v.text = "-0";
    return add(std::move(v)) != nullptr;
  }
  bool number_unsigned(number_unsigned_t val) override {
    Value v;
    v.type = Type::Unsigned;
    v.uinteger = val;
    return add(std::move(v)) != nullptr;
  }
  bool number_float(number_float_t val, const string_t& raw) override {
    Value v;
    v.type = Type::Float;
    v.number = val;
    v.text = raw;
    return add(std::move(v)) != nullptr;
  }
  bool string(string_t& val) override {
    Value v;
    v.type = Type::String;
    v.text = std::move(val);
    return add(std::move(v)) != nullptr;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    Value v;
    v.type = Type::Object;
    Value* object = add(std::move(v));
    if (object == nullptr) return false;
    stack_.push_back(object);
    return true;
  }
  bool key(string_t& val) override {
    Value* object = stack_.back();
    object->keys.push_back(std::move(val));
    object->key_positions.push_back(here());
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    const bool streams = streamed_ != nullptr && stack_.size() == 1 && stack_[0] == &root_ &&
                         root_.is_object() && !root_.keys.empty() && root_.keys.back() == streamed_->key;
    Value v;
    v.type = Type::Array;
    Value* array = add(std::move(v));
    if (array == nullptr) return false;
    stack_.push_back(array);
    if (streams) streaming_ = array;
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string_view what = ex.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ...",
    // "[json.exception.out_of_range.406] number overflow parsing '1e400'": the library's own
    // names and positions go, ours follow.
    if (what.starts_with('[')) {
      if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    if (auto colon = what.find(": "); colon != std::string_view::npos) {
      what.remove_prefix(colon + 2);
    }
    // The lexer quotes the token it was reading, which can be most of the document.
    std::string shown(what);
    if (shown.size() > kMaxErrorText) {
      std::size_t cut = kMaxErrorText;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
      shown.resize(cut);
      shown += "...";
    }
    Position pos = tracker_.at(position > 0 ? position : 0);
    if (position == 0) pos = {1, 0};
    error_ = at(pos, shown);
    return false;
  }

  Value take_root() { return std::move(root_); }
  std::optional<Error> take_error() { return std::move(error_); }

 private:
  Position here() { return tracker_.at(static_cast<std::size_t>(*consumed_ - begin_)); }

  // Refuses the container being opened when it would be one level too many.
  bool too_deep() {
    if (stack_.size() < max_depth_) return false;
    error_ = at(here(), fmt::format("nesting deeper than {} levels", max_depth_));
    return true;
  }

  // Nullptr when the value ends the parse (too many values held, or a streamed element
  // refused); error_ says why.
  Value* add(Value v) {
    v.pos = here();
    if (max_values_ != 0 && ++live_ > max_values_) {
      error_ = at(v.pos, fmt::format("more than {} values held at once", max_values_));
      return nullptr;
    }
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* parent = stack_.back();
    const bool element = parent == streaming_;
    if (element) live_before_element_ = live_ - 1;
    const bool container = v.type == Type::Array || v.type == Type::Object;
    parent->items.push_back(std::move(v));
    if (element && !container && !hand_over()) return nullptr;
    return element && !container ? parent : &parent->items.back();
  }

  bool close() {
    Value* closed = stack_.back();
    closed->end = here();
    stack_.pop_back();
    if (closed == streaming_) {
      streaming_ = nullptr;
    } else if (streaming_ != nullptr && stack_.back() == streaming_) {
      return hand_over();
    }
    return true;
  }

  // Passes the streamed array's one complete element on and forgets it.
  bool hand_over() {
    Value element = std::move(streaming_->items.back());
    streaming_->items.pop_back();
    live_ = live_before_element_;
    if (auto refused = streamed_->on_element(std::move(element))) {
      error_ = std::move(*refused);
      return false;
    }
    return true;
  }

  const char* begin_;
  const char** consumed_;
  PositionTracker tracker_;
  std::size_t max_depth_;
  const StreamedArray* streamed_;
  std::size_t max_values_;
  Value* streaming_ = nullptr;  // the streamed array while it is open
  std::size_t live_ = 0;        // values held now (counted only under a limit)
  std::size_t live_before_element_ = 0;
  Value root_;
  std::vector<Value*> stack_;
  std::optional<Error> error_;
};

std::string join_variants(std::span<const std::string_view> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? (names.size() == 2 ? " or " : ", or ") : ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

template <class T>
Read<T> read_integer(const Value& v, std::string_view name) {
  if (v.type == Type::Unsigned) {
    if (v.uinteger <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      return static_cast<T>(v.uinteger);
    }
    return std::unexpected(invalid_value(v, name));
  }
  if (v.type == Type::Integer) {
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

const Value* Value::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

const Value* Value::find_last(std::string_view key) const {
  const Value* found = nullptr;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) found = &items[i];
  }
  return found;
}

Error too_large(std::size_t size, std::size_t max_bytes) {
  return Error{fmt::format("document of {} bytes is larger than the limit of {} bytes", size,
                           max_bytes)};
}

namespace {

Read<Value> parse_document(std::string_view text, ParseLimits limits, const StreamedArray* streamed,
                           std::size_t max_values) {
  if (text.size() > limits.max_bytes) return std::unexpected(too_large(text.size(), limits.max_bytes));
  if (text.starts_with("\xEF\xBB\xBF")) {
    return std::unexpected(at({1, 1}, "unexpected byte-order mark"));
  }
  // The lexer takes a NUL byte for the end of the input, which would let anything behind it
  // pass unread.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected(at(PositionTracker(text).at(nul + 1), "unexpected NUL byte"));
  }
  const char* consumed = text.data();
  TreeBuilder builder(text, &consumed, limits.max_depth, streamed, max_values);
  TrackingIterator first(text.data(), &consumed);
  TrackingIterator last(text.data() + text.size(), nullptr);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                   /*strict=*/true);
  } catch (const std::exception& e) {
    return std::unexpected(Error{e.what()});
  }
  if (auto error = builder.take_error()) return std::unexpected(std::move(*error));
  if (!ok) return std::unexpected(Error{"invalid JSON document"});
  return builder.take_root();
}

}  // namespace

Read<Value> parse(std::string_view text, ParseLimits limits) { return parse_document(text, limits, nullptr, 0); }

Read<Value> parse_streaming(std::string_view text, ParseLimits limits, const StreamedArray& array) {
  return parse_document(text, limits, &array, std::max<std::size_t>(array.max_live_values, 1));
}

Read<Value> parse_bounded(std::string_view text, ParseLimits limits, std::size_t max_values) {
  return parse_document(text, limits, nullptr, std::max<std::size_t>(max_values, 1));
}

std::string describe(const Value& v) {
  switch (v.type) {
    case Type::Null: return "null";
    case Type::Bool: return fmt::format("boolean `{}`", v.boolean);
    case Type::Integer:
      return v.text.empty() ? fmt::format("integer `{}`", v.integer) : fmt::format("integer `{}`", v.text);
    case Type::Unsigned: return fmt::format("integer `{}`", v.uinteger);
    case Type::Float: return fmt::format("floating point `{}`", v.text);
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
  if (v.is_object() && v.keys.size() == 1) {
    auto index = index_of(v.keys[0], v);
    if (!index) return index;
    if (!v.items[0].is_null()) return std::unexpected(invalid_type(v.items[0], "unit variant"));
    return index;
  }
  return std::unexpected(invalid_type(v, fmt::format("enum {}", enum_name)));
}

namespace detail {

std::optional<Error> read_fields(
    const Value& v, std::string_view struct_name, std::span<const FieldView> fields,
    StructForms forms,
    const std::function<std::optional<Error>(std::size_t, const Value&)>& apply) {
  if (v.is_array() && forms == StructForms::ObjectOrArray) {
    if (v.items.size() > fields.size()) {
      return invalid_length(v.end, v.items.size(),
                            fmt::format("struct {} with {} elements", struct_name, fields.size()));
    }
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      if (auto error = apply(i, v.items[i])) return error;
    }
    for (std::size_t i = v.items.size(); i < fields.size(); ++i) {
      if (fields[i].required) {
        return invalid_length(v.end, v.items.size(),
                              fmt::format("struct {} with {} elements", struct_name, fields.size()));
      }
    }
    return std::nullopt;
  }
  if (!v.is_object()) return invalid_type(v, fmt::format("struct {}", struct_name));

  std::vector<bool> seen(fields.size(), false);
  for (std::size_t m = 0; m < v.keys.size(); ++m) {
    const std::string& key = v.keys[m];
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == key || (!fields[i].alias.empty() && fields[i].alias == key)) {
        index = i;
        break;
      }
    }
    if (index == fields.size()) continue;  // unknown member: skipped
    if (seen[index]) return duplicate_field(v.key_positions[m], fields[index].name);
    seen[index] = true;
    if (auto error = apply(index, v.items[m])) return error;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return missing_field(v.end, fields[i].name);
  }
  return std::nullopt;
}

}  // namespace detail

}  // namespace qhv::json
