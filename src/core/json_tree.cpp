#include "core/json_tree.h"

#include <algorithm>

#include <fmt/format.h>

namespace qhv::json::detail {

namespace {

constexpr std::size_t kMaxErrorText = 256;

}  // namespace

Position PositionTracker::at(std::size_t offset) {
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

std::optional<Error> check_text(std::string_view text, const ParseLimits& limits) {
  if (text.size() > limits.max_bytes) return too_large(text.size(), limits.max_bytes);
  if (text.starts_with("\xEF\xBB\xBF")) return at({1, 1}, "unexpected byte-order mark");
  // The lexer takes a NUL byte for the end of the input, which would let anything behind it
  // pass unread.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    return at(PositionTracker(text).at(nul + 1), "unexpected NUL byte");
  }
  return std::nullopt;
}

Error library_error(Cursor& cursor, std::size_t position, const nlohmann::detail::exception& ex) {
  std::string_view what = ex.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ...",
  // "[json.exception.out_of_range.406] number overflow parsing '1e400'": the library's own
  // names and positions go, ours follow.
  if (what.starts_with('[')) {
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  // The lexer quotes the token it was reading, which can be most of the document.
  std::string shown(what);
  if (shown.size() > kMaxErrorText) {
    std::size_t cut = kMaxErrorText;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
    shown += "...";
  }
  Position pos = cursor.at(position);
  if (position == 0) pos = {1, 0};
  return at(pos, shown);
}

Error too_deep(Cursor& cursor, std::size_t max_depth) {
  return at(cursor.here(), fmt::format("nesting deeper than {} levels", max_depth));
}

bool run_parser(std::string_view text, Cursor& cursor, nlohmann::json_sax<nlohmann::json>* sax) {
  TrackingIterator first(text.data(), cursor.consumed());
  TrackingIterator last(text.data() + text.size(), nullptr);
  return nlohmann::json::sax_parse(first, last, sax, nlohmann::json::input_format_t::json, /*strict=*/true);
}

Read<Value> parse_tree(std::string_view text, const ParseLimits& limits, std::size_t max_values) {
  if (auto refused = check_text(text, limits)) return std::unexpected(std::move(*refused));
  Cursor cursor(text);
  TreeBuilder builder(cursor, limits.max_depth, max_values);
  bool ok = false;
  try {
    ok = run_parser(text, cursor, &builder);
  } catch (const std::exception& e) {
    return std::unexpected(Error{e.what()});
  }
  if (auto error = builder.take_error()) return std::unexpected(std::move(*error));
  if (!ok) return std::unexpected(Error{"invalid JSON document"});
  return builder.take_root();
}

bool TreeBuilder::null() { return add(Value{}) != nullptr; }

bool TreeBuilder::boolean(bool val) {
  Value v;
  v.type = Type::Bool;
  v.boolean = val;
  return add(std::move(v)) != nullptr;
}

// The lexer hands signed integers here and unsigned ones to number_unsigned, so a value of 0
// here was written "-0": it stays a signed integer, which no unsigned reader takes.
bool TreeBuilder::number_integer(number_integer_t val) {
  Value v;
  v.type = Type::Integer;
  v.integer = val;
  if (val == 0) v.text = "-0";
  return add(std::move(v)) != nullptr;
}

bool TreeBuilder::number_unsigned(number_unsigned_t val) {
  Value v;
  v.type = Type::Unsigned;
  v.uinteger = val;
  return add(std::move(v)) != nullptr;
}

bool TreeBuilder::number_float(number_float_t val, const string_t& raw) {
  Value v;
  v.type = Type::Float;
  v.number = val;
  v.text = raw;
  return add(std::move(v)) != nullptr;
}

bool TreeBuilder::string(string_t& val) {
  Value v;
  v.type = Type::String;
  v.text = std::move(val);
  return add(std::move(v)) != nullptr;
}

bool TreeBuilder::key(string_t& val) {
  Value* object = stack_.back();
  object->keys.push_back(std::move(val));
  object->key_positions.push_back(cursor_.here());
  return true;
}

bool TreeBuilder::parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
  error_ = library_error(cursor_, position, ex);
  return false;
}

bool TreeBuilder::open(Type type) {
  // Refuses the container being opened when it would be one level too many.
  if (max_depth_ != 0 && stack_.size() >= max_depth_) {
    error_ = too_deep(cursor_, max_depth_);
    return false;
  }
  Value v;
  v.type = type;
  Value* container = add(std::move(v));
  if (container == nullptr) return false;
  stack_.push_back(container);
  return true;
}

bool TreeBuilder::close() {
  stack_.back()->end = cursor_.here();
  stack_.pop_back();
  return true;
}

Value* TreeBuilder::add(Value v) {
  v.pos = cursor_.here();
  if (max_values_ != 0 && ++live_ > max_values_) {
    error_ = at(v.pos, fmt::format("more than {} values held at once", max_values_));
    return nullptr;
  }
  if (stack_.empty()) {
    started_ = true;
    root_ = std::move(v);
    return &root_;
  }
  Value* parent = stack_.back();
  parent->items.push_back(std::move(v));
  return &parent->items.back();
}

}  // namespace qhv::json::detail
