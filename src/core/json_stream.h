// Reading a large document into records without holding all of it as a tree: the parser's
// events go straight to the record's readers (json::ValueReader), which build only the
// scalars and the few values a record keeps whole; values under unknown keys are skipped
// without being built.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_read.h"

namespace qhv::json {

// Values one document's reader may build for a value it takes whole (about 150 bytes
// each): far more than such a value holds in a real document, far less than the byte cap
// allows. The settings keep the page's launch selection whole.
inline constexpr std::size_t kSettingsMaxValues = 200'000;
inline constexpr std::size_t kDashboardMaxValues = 100'000;
inline constexpr std::size_t kManifestMaxValues = 100'000;

// Reads one complete document through `reader`, with the refusals of parse (size, mark,
// NUL, nesting, syntax, trailing data); a value taken whole may hold at most `max_values`
// values. A refusal of the document itself wins over the reader's, as if the document had
// been parsed first.
std::optional<Error> read_document(std::string_view text, ParseLimits limits, ValueReader& reader,
                                   std::size_t max_values);

// Like parse, but refused when the tree would hold more than `max_values` values.
Read<Value> parse_bounded(std::string_view text, ParseLimits limits, std::size_t max_values);

// How the element or member values of the readers below are read into a T.
template <class T>
using ReaderOf = std::function<std::unique_ptr<ValueReader>(T&)>;

namespace detail {
Error container_refused(Type type, Position pos, std::string_view expected);
}  // namespace detail

// An array whose every element is read into `out` by `element` (the part-by-part form of
// read_array).
template <class T>
class ArrayReader final : public ValueReader {
 public:
  ArrayReader(std::vector<T>& out, ReaderOf<T> element, std::string_view expected)
      : out_(out), element_(std::move(element)), expected_(expected) {}
  bool takes_whole(Type) const override { return false; }
  std::optional<Error> value(const Value& v) override { return invalid_type(v, expected_); }
  std::optional<Error> open(Type type, Position pos) override {
    if (type != Type::Array) return detail::container_refused(type, pos, expected_);
    out_.clear();
    return std::nullopt;
  }
  Child child(const std::string*, Position) override {
    current_ = T{};
    return element_(current_);
  }
  std::optional<Error> child_done() override {
    out_.push_back(std::move(current_));
    return std::nullopt;
  }

 private:
  std::vector<T>& out_;
  ReaderOf<T> element_;
  std::string_view expected_;
  T current_{};
};

// An object whose member values are read by `member`; a repeated name: the later wins.
template <class T>
class MapReader final : public ValueReader {
 public:
  MapReader(std::map<std::string, T>& out, ReaderOf<T> member, std::string_view expected)
      : out_(out), member_(std::move(member)), expected_(expected) {}
  bool takes_whole(Type) const override { return false; }
  std::optional<Error> value(const Value& v) override { return invalid_type(v, expected_); }
  std::optional<Error> open(Type type, Position pos) override {
    if (type != Type::Object) return detail::container_refused(type, pos, expected_);
    out_.clear();
    return std::nullopt;
  }
  Child child(const std::string* key, Position) override {
    key_ = *key;
    current_ = T{};
    return member_(current_);
  }
  std::optional<Error> child_done() override {
    out_.insert_or_assign(std::move(key_), std::move(current_));
    return std::nullopt;
  }

 private:
  std::map<std::string, T>& out_;
  ReaderOf<T> member_;
  std::string_view expected_;
  std::string key_;
  T current_{};
};

// null gives none, anything else is read by `inner` (the part-by-part form of read_optional).
template <class T>
class NullOrReader final : public ValueReader {
 public:
  NullOrReader(std::optional<T>& out, ReaderOf<T> inner) : out_(out), make_(std::move(inner)) {}
  bool takes_whole(Type) const override { return false; }
  std::optional<Error> value(const Value& v) override {
    if (v.is_null()) {
      out_.reset();
      return std::nullopt;
    }
    return start().value(v);
  }
  std::optional<Error> open(Type type, Position pos) override { return start().open(type, pos); }
  Child child(const std::string* key, Position key_pos) override { return inner_->child(key, key_pos); }
  std::optional<Error> child_done() override { return inner_->child_done(); }
  std::optional<Error> close(Position end) override { return inner_->close(end); }

 private:
  ValueReader& start() {
    inner_ = make_(out_.emplace());
    return *inner_;
  }

  std::optional<T>& out_;
  ReaderOf<T> make_;
  std::unique_ptr<ValueReader> inner_;
};

// Factories for Field::stream and the readers above: array_of(element) reads a
// std::vector<T>, map_of(member) a std::map<std::string, T>, null_or(inner) a std::optional<T>.
template <class T>
ReaderOf<std::vector<T>> array_of(ReaderOf<T> element, std::string_view expected = "a sequence") {
  return [element = std::move(element), expected](std::vector<T>& out) -> std::unique_ptr<ValueReader> {
    return std::make_unique<ArrayReader<T>>(out, element, expected);
  };
}
template <class T>
ReaderOf<std::map<std::string, T>> map_of(ReaderOf<T> member, std::string_view expected = "a map") {
  return [member = std::move(member), expected](std::map<std::string, T>& out) -> std::unique_ptr<ValueReader> {
    return std::make_unique<MapReader<T>>(out, member, expected);
  };
}
template <class T>
ReaderOf<std::optional<T>> null_or(ReaderOf<T> inner) {
  return [inner = std::move(inner)](std::optional<T>& out) -> std::unique_ptr<ValueReader> {
    return std::make_unique<NullOrReader<T>>(out, inner);
  };
}
// A struct read into the T it is given, by struct_reader's rules.
template <class T>
ReaderOf<T> struct_of(std::string_view struct_name, std::span<const Field<T>> fields,
                      StructForms forms = StructForms::ObjectOrArray) {
  return [struct_name, fields, forms](T& out) { return struct_reader<T>(struct_name, fields, out, forms); };
}

// Reads a tree into a copy of `defaults` through the reader `make(T&)` gives.
template <class T>
Read<T> read_value_into(const Value& v, T defaults, const ReaderOf<T>& make) {
  auto reader = make(defaults);
  if (auto error = read_value(v, *reader)) return std::unexpected(std::move(*error));
  return defaults;
}

// Reads a whole document into a copy of `defaults` through the reader `make(T&)` gives.
template <class T>
Read<T> read_document_into(std::string_view text, ParseLimits limits, std::size_t max_values, T defaults,
                           const ReaderOf<T>& make) {
  auto reader = make(defaults);
  if (auto error = read_document(text, limits, *reader, max_values)) return std::unexpected(std::move(*error));
  return defaults;
}

}  // namespace qhv::json
