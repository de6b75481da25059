// The value of one launch option: the catalogue's defaults and the player's choices.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qhv::launch {

class OptionValue {
 public:
  struct IntPair {
    std::int32_t x = 0;  // for the resolution: the width
    std::int32_t y = 0;
    bool operator==(const IntPair&) const = default;
  };
  enum class Type : std::uint8_t { Bool, Int, Float, IntPair, Enum, String };

  static OptionValue of_bool(bool v) { return {Type::Bool, v}; }
  static OptionValue of_int(std::int32_t v) { return {Type::Int, v}; }
  static OptionValue of_float(double v) { return {Type::Float, v}; }
  static OptionValue of_int_pair(std::int32_t x, std::int32_t y) {
    return {Type::IntPair, IntPair{x, y}};
  }
  // The value of one of an enum option's choices (or any text the page sent).
  static OptionValue of_enum(std::string v) { return {Type::Enum, std::move(v)}; }
  static OptionValue of_string(std::string v) { return {Type::String, std::move(v)}; }

  Type type() const { return type_; }
  // The content when the value is of that variant, else nullptr.
  const bool* as_bool() const { return get<bool>(Type::Bool); }
  const std::int32_t* as_int() const { return get<std::int32_t>(Type::Int); }
  const double* as_float() const { return get<double>(Type::Float); }
  const IntPair* as_int_pair() const { return get<IntPair>(Type::IntPair); }
  const std::string* as_enum() const { return get<std::string>(Type::Enum); }
  const std::string* as_string() const { return get<std::string>(Type::String); }

  bool operator==(const OptionValue&) const = default;

 private:
  using Content = std::variant<bool, std::int32_t, double, IntPair, std::string>;
  OptionValue(Type type, Content content) : type_(type), content_(std::move(content)) {}

  template <class T>
  const T* get(Type wanted) const {
    return type_ == wanted ? std::get_if<T>(&content_) : nullptr;
  }

  Type type_;
  Content content_;
};

// "bool", "int", "float", "int_pair", "enum", "string": the tag of the JSON forms.
std::string_view option_value_type_name(OptionValue::Type type);

}  // namespace qhv::launch
