// Records that are both read and written through one table of fields: the reader
// (read_struct) matches members in document order, the writer emits the fields in table
// order, so the two forms can never drift apart. Event payloads, which are never read
// back, use the same tables with write-only fields.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_read.h"

namespace qhv::json {

// A field read by `read` and written as nlohmann converts the member's value.
template <class T, class M, class R>
Field<T> field(std::string_view name, M T::*member, R read) {
  return {name, field_of(member, std::move(read)), false, {},
          [member](const T& record) { return nlohmann::ordered_json(record.*member); }};
}

// A field read by `read` and written by `write(const M&) -> nlohmann::ordered_json`.
template <class T, class M, class R, class W>
Field<T> field(std::string_view name, M T::*member, R read, W write) {
  return {name, field_of(member, std::move(read)), false, {},
          [member, write = std::move(write)](const T& record) {
            return nlohmann::ordered_json(write(record.*member));
          }};
}

// A field read part by part by `reader(M&)` and written by `write(const M&)`.
template <class T, class M, class R, class W>
Field<T> streamed(std::string_view name, M T::*member, R reader, W write) {
  Field<T> f = read_by(name, member, std::move(reader));
  f.write = [member, write = std::move(write)](const T& record) {
    return nlohmann::ordered_json(write(record.*member));
  };
  return f;
}

// A field that is only written (event payloads are never read back): as nlohmann converts
// the member's value, or through `write(const M&)`.
template <class T, class M>
Field<T> written(std::string_view name, M T::*member) {
  return {name, {}, false, {}, [member](const T& record) { return nlohmann::ordered_json(record.*member); }};
}
template <class T, class M, class W>
Field<T> written(std::string_view name, M T::*member, W write) {
  return {name, {}, false, {}, [member, write = std::move(write)](const T& record) {
            return nlohmann::ordered_json(write(record.*member));
          }};
}

// The same field, written only for records `present` accepts.
template <class T, class P>
Field<T> written_when(Field<T> f, P present) {
  f.present = std::move(present);
  return f;
}

// The same field, also accepted under a second name when read.
template <class T>
Field<T> also_named(Field<T> f, std::string_view alias) {
  f.alias = alias;
  return f;
}

// The record as a JSON object: every field that has a writer (and is present), in table order.
template <class T>
nlohmann::ordered_json write_struct(const T& record, std::span<const Field<T>> fields) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const Field<T>& f : fields) {
    if (!f.write || (f.present && !f.present(record))) continue;
    out[std::string(f.name)] = f.write(record);
  }
  return out;
}

}  // namespace qhv::json
