// The catalogue's JSON form, as the page's launch-option editor reads it. Written by hand
// rather than through a JSON value so that float numbers come out in their shortest
// round-trip form (std::to_chars), which the library's writer does not promise.
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <span>

#include "launch/catalog.h"

namespace qhv::launch {

namespace {

// Appends JSON to one string as the calls come in. `closers_` is the stack of brackets still open,
// and `first_` tells whether the next item goes without a comma. For {"a":[1,2]} the key writes
// `"a":` and sets first_, so the array opens without a comma; 1 clears it, so 2 gets one. The
// caller keeps the structure right: each begin has its end, and inside an object each key is
// followed by exactly one value.
class Writer {
 public:
  void text(std::string_view s) {
    separate();
    // The catalogue's texts are the program's own UTF-8; replacing keeps a foreign one
    // from throwing.
    out_ += nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  void integer(std::int64_t v) {
    separate();
    out_ += std::to_string(v);
  }
  void number(double v) {
    separate();
    if (!std::isfinite(v)) {  // JSON has no such number
      out_ += "null";
      return;
    }
    // The shortest form of a double needs at most 24 characters, so the buffer is ample. A whole
    // number comes out without a fraction, 70.0 as `70`.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, ec == std::errc{} ? end : buf);
  }
  void boolean(bool v) {
    separate();
    out_ += v ? "true" : "false";
  }
  void null() {
    separate();
    out_ += "null";
  }
  void texts(std::span<const std::string> list) {
    begin_array();
    for (const auto& s : list) text(s);
    end();
  }

  // A member with its value.
  void text(std::string_view name, std::string_view v) {
    key(name);
    text(v);
  }
  void integer(std::string_view name, std::int64_t v) {
    key(name);
    integer(v);
  }
  void number(std::string_view name, double v) {
    key(name);
    number(v);
  }
  void boolean(std::string_view name, bool v) {
    key(name);
    boolean(v);
  }
  void texts(std::string_view name, std::span<const std::string> v) {
    key(name);
    texts(v);
  }

  void begin_object() { open('{'); }
  void begin_array() { open('['); }
  void end() {
    // Closes the innermost open bracket, so one must be open.
    out_ += closers_.back();
    closers_.pop_back();
    // The closed container counts as an item of its parent. Without this, an empty array followed
    // by 1 would come out as `[]1`, as nothing inside it had cleared first_.
    first_ = false;
  }
  // The next member's name; its value follows.
  void key(std::string_view name) {
    // Writing the name as a text also brings the comma before the member and the escaping.
    text(name);
    out_ += ':';
    // Keeps the value's own separate() from putting a comma after the colon.
    first_ = true;
  }

  // Moves the text out, so call it last, once every bracket is closed.
  std::string take() { return std::move(out_); }

 private:
  void open(char c) {
    // The comma before the bracket belongs to the parent; first_ is then set anew for the
    // container's own first item.
    separate();
    out_ += c;
    closers_.push_back(c == '{' ? '}' : ']');
    first_ = true;
  }
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }

  std::string out_;
  std::vector<char> closers_;
  bool first_ = true;
};

std::string_view risk_name(OptionRisk risk) {
  switch (risk) {
    case OptionRisk::None:
      return "none";
    case OptionRisk::Caution:
      return "caution";
    case OptionRisk::Danger:
      return "danger";
  }
  // Reached only by a number outside the enumerators. With no default label, compilers can warn
  // when a new risk isn't handled.
  return "none";
}

// Writes null or an object such as {"type":"int_pair","value":[1920,1080]}. The tests below are
// not exclusive, so the form relies on just the accessor of the held type answering non-null.
void write_value(Writer& w, const std::optional<OptionValue>& v) {
  if (!v) {
    w.null();
    return;
  }
  w.begin_object();
  w.text("type", option_value_type_name(v->type()));
  w.key("value");
  if (const auto* b = v->as_bool()) w.boolean(*b);
  if (const auto* i = v->as_int()) w.integer(*i);
  if (const auto* f = v->as_float()) w.number(*f);
  if (const auto* p = v->as_int_pair()) {
    w.begin_array();
    w.integer(p->x);
    w.integer(p->y);
    w.end();
  }
  if (const auto* e = v->as_enum()) w.text(*e);
  if (const auto* s = v->as_string()) w.text(*s);
  w.end();
}

// Each kind as {"type": tag, fields in declaration order}; the caller closes the object.
struct KindWriter {
  // A reference, so the const call operators can still write through it.
  Writer& w;

  // Leaves the object open for the fields that follow.
  void tag(std::string_view type) const {
    w.begin_object();
    w.text("type", type);
  }
  // One overload per alternative of OptionKind: std::visit won't compile if a newly added kind has
  // none.
  void operator()(const option_kind::Toggle& k) const {
    tag("toggle");
    w.texts("args", k.args);
    w.boolean("is_combo", k.is_combo);
  }
  void operator()(const option_kind::Int& k) const {
    tag("int");
    w.text("flag", k.flag);
    w.integer("min", k.min);
    w.integer("max", k.max);
  }
  void operator()(const option_kind::Float& k) const {
    tag("float");
    w.text("flag", k.flag);
    w.number("min", k.min);
    w.number("max", k.max);
    w.number("step", k.step);
  }
  void operator()(const option_kind::IntPair& k) const {
    tag("int_pair");
    w.text("x_flag", k.x_flag);
    w.text("y_flag", k.y_flag);
  }
  void operator()(const option_kind::Enum& k) const {
    tag("enum");
    w.text("flag", k.flag);
    w.key("choices");
    w.begin_array();
    for (const auto& c : k.choices) {
      // Choices here are bare pairs, [value, label], while those of enum_args are objects with
      // named members. A reader has to tell them apart by the kind's type tag.
      w.begin_array();
      w.text(c.value);
      w.text(c.label_zh);
      w.end();
    }
    w.end();
  }
  void operator()(const option_kind::EnumArgs& k) const {
    tag("enum_args");
    w.key("choices");
    w.begin_array();
    for (const auto& c : k.choices) {
      w.begin_object();
      w.text("value", c.value);
      w.text("label_zh", c.label_zh);
      w.texts("args", c.args);
      w.end();
    }
    w.end();
  }
  void operator()(const option_kind::FovDegrees& k) const {
    tag("fov_degrees");
    w.text("flag", k.flag);
    w.integer("min", k.min);
    w.integer("max", k.max);
    w.integer("base", k.base);
  }
  void operator()(const option_kind::String& k) const {
    tag("string");
    w.text("flag", k.flag);
    w.text("placeholder", k.placeholder);
  }
};

}  // namespace

// Names the value's type, which may differ from the tag of its option's kind: window_mode is of
// kind `enum_args` with an `enum` default, fov_scale of kind `fov_degrees` with an `int` one.
std::string_view option_value_type_name(OptionValue::Type type) {
  switch (type) {
    case OptionValue::Type::Bool:
      return "bool";
    case OptionValue::Type::Int:
      return "int";
    case OptionValue::Type::Float:
      return "float";
    case OptionValue::Type::IntPair:
      return "int_pair";
    case OptionValue::Type::Enum:
      return "enum";
    case OptionValue::Type::String:
      return "string";
  }
  return "bool";
}

std::string serialize_launch_option_catalog(const LaunchOptionCatalog& catalog) {
  Writer w;
  w.begin_object();
  w.key("categories");
  w.begin_array();
  for (const auto& c : catalog.categories) {
    w.begin_object();
    w.text("id", c.id);
    w.text("label_zh", c.label_zh);
    w.end();
  }
  w.end();
  w.key("entries");
  w.begin_array();
  for (const auto& e : catalog.entries) {
    w.begin_object();
    w.text("id", e.id);
    w.text("category", e.category);
    w.key("kind");
    std::visit(KindWriter{w}, e.kind);
    // Closes the kind's object, which KindWriter::tag opened.
    w.end();
    w.boolean("default_enabled", e.default_enabled);
    w.key("default_value");
    write_value(w, e.default_value);
    w.text("label_zh", e.label_zh);
    w.text("description_zh", e.description_zh);
    w.text("risk", risk_name(e.risk));
    w.texts("conflicts_with", e.conflicts_with);
    w.end();
  }
  w.end();
  w.end();
  return w.take();
}

const std::string& launch_option_catalog_json() {
  // The first call also builds the catalogue if nothing has asked for it yet. The returned
  // reference stays valid until the program's statics are destroyed.
  static const std::string text = serialize_launch_option_catalog(launch_option_catalog());
  return text;
}

}  // namespace qhv::launch
