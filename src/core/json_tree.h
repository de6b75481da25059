// The parts of the strict reader that the tree and the record readers share: positions in
// the text, the checks made before parsing, the library's error texts in our form, and the
// builder of a json::Value from the parser's events. Internal to core/.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_read.h"

namespace qhv::json::detail {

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
  Position at(std::size_t offset);

 private:
  std::string_view text_;
  std::size_t offset_ = 0;
  Position pos_;
};

// Where the parser stands in the text.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : begin_(text.data()), consumed_(text.data()), tracker_(text) {}
  Position here() { return tracker_.at(static_cast<std::size_t>(consumed_ - begin_)); }
  Position at(std::size_t offset) { return tracker_.at(offset); }
  const char** consumed() { return &consumed_; }

 private:
  const char* begin_;
  const char* consumed_;
  PositionTracker tracker_;
};

// The refusals made before parsing: size, byte-order mark, NUL byte.
std::optional<Error> check_text(std::string_view text, const ParseLimits& limits);

// The library's parse error in our words, at our position.
Error library_error(Cursor& cursor, std::size_t position, const nlohmann::detail::exception& ex);

// "nesting deeper than {max_depth} levels" where the parser stands.
Error too_deep(Cursor& cursor, std::size_t max_depth);

// Runs the parser over the text with `sax`; false when it stopped.
bool run_parser(std::string_view text, Cursor& cursor, nlohmann::json_sax<nlohmann::json>* sax);

// The whole document as a tree of at most `max_values` values (0: no limit).
Read<Value> parse_tree(std::string_view text, const ParseLimits& limits, std::size_t max_values);

// Builds one json::Value from the parser's events.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  // max_depth: 0 when the caller checks nesting itself; max_values: how many values the
  // tree may hold, 0 for no limit.
  TreeBuilder(Cursor& cursor, std::size_t max_depth, std::size_t max_values)
      : cursor_(cursor), max_depth_(max_depth), max_values_(max_values) {}

  bool null() override;
  bool boolean(bool val) override;
  bool number_integer(number_integer_t val) override;
  bool number_unsigned(number_unsigned_t val) override;
  bool number_float(number_float_t val, const string_t& raw) override;
  bool string(string_t& val) override;
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Type::Object); }
  bool key(string_t& val) override;
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Type::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override;

  // Whether the value begun is complete (a scalar at once, a container once it closed).
  bool complete() const { return started_ && stack_.empty(); }
  Value take_root() { return std::move(root_); }
  std::optional<Error> take_error() { return std::move(error_); }

 private:
  bool open(Type type);
  bool close();
  // Nullptr when the value would be one too many; error_ says so.
  Value* add(Value v);

  Cursor& cursor_;
  std::size_t max_depth_;
  std::size_t max_values_;
  std::size_t live_ = 0;
  bool started_ = false;
  Value root_;
  std::vector<Value*> stack_;
  std::optional<Error> error_;
};

}  // namespace qhv::json::detail
