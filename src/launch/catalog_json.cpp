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

  void begin_object() { open('{'); }
  void begin_array() { open('['); }
  void end() {
    out_ += closers_.back();
    closers_.pop_back();
    first_ = false;
  }
  // The next member's name; its value follows.
  void key(std::string_view name) {
    text(name);
    out_ += ':';
    first_ = true;
  }

  std::string take() { return std::move(out_); }

 private:
  void open(char c) {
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
  return "none";
}

void write_value(Writer& w, const std::optional<OptionValue>& v) {
  if (!v) {
    w.null();
    return;
  }
  w.begin_object();
  w.key("type");
  w.text(option_value_type_name(v->type()));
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
  Writer& w;

  void tag(std::string_view type) const {
    w.begin_object();
    w.key("type");
    w.text(type);
  }
  void operator()(const option_kind::Toggle& k) const {
    tag("toggle");
    w.key("args");
    w.texts(k.args);
    w.key("is_combo");
    w.boolean(k.is_combo);
  }
  void operator()(const option_kind::Int& k) const {
    tag("int");
    w.key("flag");
    w.text(k.flag);
    w.key("min");
    w.integer(k.min);
    w.key("max");
    w.integer(k.max);
  }
  void operator()(const option_kind::Float& k) const {
    tag("float");
    w.key("flag");
    w.text(k.flag);
    w.key("min");
    w.number(k.min);
    w.key("max");
    w.number(k.max);
    w.key("step");
    w.number(k.step);
  }
  void operator()(const option_kind::IntPair& k) const {
    tag("int_pair");
    w.key("x_flag");
    w.text(k.x_flag);
    w.key("y_flag");
    w.text(k.y_flag);
  }
  void operator()(const option_kind::Enum& k) const {
    tag("enum");
    w.key("flag");
    w.text(k.flag);
    w.key("choices");
    w.begin_array();
    for (const auto& c : k.choices) {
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
      w.key("value");
      w.text(c.value);
      w.key("label_zh");
      w.text(c.label_zh);
      w.key("args");
      w.texts(c.args);
      w.end();
    }
    w.end();
  }
  void operator()(const option_kind::FovDegrees& k) const {
    tag("fov_degrees");
    w.key("flag");
    w.text(k.flag);
    w.key("min");
    w.integer(k.min);
    w.key("max");
    w.integer(k.max);
    w.key("base");
    w.integer(k.base);
  }
  void operator()(const option_kind::String& k) const {
    tag("string");
    w.key("flag");
    w.text(k.flag);
    w.key("placeholder");
    w.text(k.placeholder);
  }
};

}  // namespace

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
    w.key("id");
    w.text(c.id);
    w.key("label_zh");
    w.text(c.label_zh);
    w.end();
  }
  w.end();
  w.key("entries");
  w.begin_array();
  for (const auto& e : catalog.entries) {
    w.begin_object();
    w.key("id");
    w.text(e.id);
    w.key("category");
    w.text(e.category);
    w.key("kind");
    std::visit(KindWriter{w}, e.kind);
    w.end();
    w.key("default_enabled");
    w.boolean(e.default_enabled);
    w.key("default_value");
    write_value(w, e.default_value);
    w.key("label_zh");
    w.text(e.label_zh);
    w.key("description_zh");
    w.text(e.description_zh);
    w.key("risk");
    w.text(risk_name(e.risk));
    w.key("conflicts_with");
    w.texts(e.conflicts_with);
    w.end();
  }
  w.end();
  w.end();
  return w.take();
}

const std::string& launch_option_catalog_json() {
  static const std::string text = serialize_launch_option_catalog(launch_option_catalog());
  return text;
}

}  // namespace qhv::launch
