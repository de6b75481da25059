#include "core/json_stream.h"

#include <algorithm>

#include "core/json_tree.h"

namespace qhv::json {

namespace {

using detail::Cursor;
using detail::TreeBuilder;

// Hands the parser's events to the readers of the record: a container its reader does not
// take whole is opened on that reader and its members go to the readers it names; a value
// taken whole (every scalar among them) is built by a TreeBuilder and handed over complete;
// a value no reader wants is skipped. Nesting is counted here for every value alike.
class DocumentReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  DocumentReader(Cursor& cursor, std::size_t max_depth, std::size_t max_values, ValueReader& root)
      : cursor_(cursor), max_depth_(max_depth), max_values_(max_values), root_(&root) {}

  bool null() override { return scalar([](TreeBuilder& b) { return b.null(); }); }
  bool boolean(bool val) override { return scalar([&](TreeBuilder& b) { return b.boolean(val); }); }
  bool number_integer(number_integer_t val) override {
    return scalar([&](TreeBuilder& b) { return b.number_integer(val); });
  }
  bool number_unsigned(number_unsigned_t val) override {
    return scalar([&](TreeBuilder& b) { return b.number_unsigned(val); });
  }
  bool number_float(number_float_t val, const string_t& raw) override {
    return scalar([&](TreeBuilder& b) { return b.number_float(val, raw); });
  }
  bool string(string_t& val) override { return scalar([&](TreeBuilder& b) { return b.string(val); }); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t n) override {
    return start(Type::Object, [&](TreeBuilder& b) { return b.start_object(n); });
  }
  bool start_array(std::size_t n) override {
    return start(Type::Array, [&](TreeBuilder& b) { return b.start_array(n); });
  }
  bool end_object() override { return end([](TreeBuilder& b) { return b.end_object(); }); }
  bool end_array() override { return end([](TreeBuilder& b) { return b.end_array(); }); }
  bool key(string_t& val) override {
    if (failed() || skipping_ > 0) return true;
    if (build_) return forward([&](TreeBuilder& b) { return b.key(val); });
    auto child = open_.back().reader->child(&val, cursor_.here());
    if (!child) return refuse(std::move(child).error());
    next_ = std::move(*child);
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    document_error_ = detail::library_error(cursor_, position, ex);
    return false;
  }

  // The document's own refusal first, then the reader's.
  std::optional<Error> take_error() {
    if (document_error_) return std::move(document_error_);
    return std::move(reader_error_);
  }

 private:
  struct Open {
    ValueReader* reader;
    std::unique_ptr<ValueReader> owned;  // empty for the root's reader
    Type type;
  };

  bool failed() const { return reader_error_.has_value(); }

  // After the reader refused, the rest is parsed only for the document's own refusals.
  bool refuse(Error e) {
    reader_error_ = std::move(e);
    build_.reset();
    return true;
  }

  // The reader of the value that begins now: nullptr to skip it.
  std::expected<std::pair<ValueReader*, std::unique_ptr<ValueReader>>, Error> take_reader() {
    if (open_.empty()) return std::pair<ValueReader*, std::unique_ptr<ValueReader>>{root_, nullptr};
    std::unique_ptr<ValueReader> owned;
    if (open_.back().type == Type::Object) {
      owned = std::move(next_);
    } else {
      auto child = open_.back().reader->child(nullptr, cursor_.here());
      if (!child) return std::unexpected(std::move(child).error());
      owned = std::move(*child);
    }
    ValueReader* reader = owned.get();
    return std::pair{reader, std::move(owned)};
  }

  template <class Event>
  bool scalar(Event event) {
    if (failed() || skipping_ > 0) return true;
    if (build_) return forward(event);
    return begin_whole(event, nullptr);
  }

  template <class Event>
  bool start(Type type, Event event) {
    if (depth_ >= max_depth_) {
      document_error_ = detail::too_deep(cursor_, max_depth_);
      return false;
    }
    ++depth_;
    if (failed()) return true;
    if (skipping_ > 0) {
      ++skipping_;
      return true;
    }
    if (build_) return forward(event);
    return begin_whole(event, &type);
  }

  template <class Event>
  bool end(Event event) {
    --depth_;
    if (failed()) return true;
    if (skipping_ > 0) {
      --skipping_;
      return true;
    }
    if (build_) return forward(event);
    Open closed = std::move(open_.back());
    open_.pop_back();
    if (auto e = closed.reader->close(cursor_.here())) return refuse(std::move(*e));
    return child_done();
  }

  // A value begins outside any value being built: `container` names its type when it opens
  // a container.
  template <class Event>
  bool begin_whole(Event event, const Type* container) {
    auto taken = take_reader();
    if (!taken) return refuse(std::move(taken).error());
    auto [reader, owned] = std::move(*taken);
    if (reader == nullptr) {
      if (container != nullptr) skipping_ = 1;
      return true;
    }
    if (container != nullptr && !reader->takes_whole(*container)) {
      if (auto e = reader->open(*container, cursor_.here())) return refuse(std::move(*e));
      open_.push_back({reader, std::move(owned), *container});
      return true;
    }
    build_.emplace(cursor_, 0, max_values_);
    build_reader_ = reader;
    build_owned_ = std::move(owned);
    return forward(event);
  }

  // An event of the value being built; hands the value over once it is complete.
  template <class Event>
  bool forward(Event event) {
    if (!event(*build_)) {
      if (auto e = build_->take_error()) return refuse(std::move(*e));
      return false;
    }
    if (!build_->complete()) return true;
    const Value built = build_->take_root();
    build_.reset();
    auto owned = std::move(build_owned_);
    if (auto e = build_reader_->value(built)) return refuse(std::move(*e));
    return child_done();
  }

  bool child_done() {
    if (open_.empty()) return true;
    if (auto e = open_.back().reader->child_done()) return refuse(std::move(*e));
    return true;
  }

  Cursor& cursor_;
  std::size_t max_depth_;
  std::size_t max_values_;
  ValueReader* root_;
  std::vector<Open> open_;
  std::unique_ptr<ValueReader> next_;  // the reader chosen at the last key
  std::optional<TreeBuilder> build_;
  ValueReader* build_reader_ = nullptr;
  std::unique_ptr<ValueReader> build_owned_;
  std::size_t depth_ = 0;
  std::size_t skipping_ = 0;  // containers open inside a skipped value, itself included
  std::optional<Error> document_error_;
  std::optional<Error> reader_error_;
};

}  // namespace

namespace detail {

Error container_refused(Type type, Position pos, std::string_view expected) {
  Value shown;
  shown.type = type;
  shown.pos = pos;
  return invalid_type(shown, expected);
}

}  // namespace detail

std::optional<Error> read_document(std::string_view text, ParseLimits limits, ValueReader& reader,
                                   std::size_t max_values) {
  if (auto refused = detail::check_text(text, limits)) return refused;
  Cursor cursor(text);
  DocumentReader events(cursor, limits.max_depth, std::max<std::size_t>(max_values, 1), reader);
  bool ok = false;
  try {
    ok = detail::run_parser(text, cursor, &events);
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
  if (auto error = events.take_error()) return error;
  if (!ok) return Error{"invalid JSON document"};
  return std::nullopt;
}

Read<Value> parse_bounded(std::string_view text, ParseLimits limits, std::size_t max_values) {
  return detail::parse_tree(text, limits, std::max<std::size_t>(max_values, 1));
}

}  // namespace qhv::json
