/*
 * Turns routes and request records into JSON objects and back, and messages into lines of text.
 * Each record type has one table of fields; writing walks it with to_wire() and reading walks it
 * with from_wire(), the overload being picked by the field's type. While reading, a bad value is
 * an exception, which read_record() catches and returns as text naming the record and the field.
 * Bodies pass through the base64 pair at the end.
 */
#include "support/loopback_wire.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

namespace qhv::test::wire {

namespace {

using nlohmann::json;

// A string field that travels as base64.
template <class S>
struct Bytes {
  // A reference, so that a Bytes made on the spot in the field table still reads from, or decodes
  // into, the record's own string.
  S& text;
};
// Keeps constness: a const Route gives Bytes<const std::string> for writing, a mutable one
// Bytes<std::string> for reading.
template <class S>
Bytes(S&) -> Bytes<S>;

// Searched by value when writing and by name when reading. An encoding without an entry here makes
// both directions throw.
constexpr std::array<std::pair<Route::Encoding, std::string_view>, 3> kEncodings{{
    {Route::Encoding::Identity, "identity"},
    {Route::Encoding::Gzip, "gzip"},
    {Route::Encoding::Brotli, "brotli"},
}};

// Every field of a route, in declaration order: the one table that writing and reading share.
template <class R, class Visit>
void route_fields(R& r, Visit&& visit) {
  visit("statuses", r.statuses);
  // Wrapped because a body may hold any bytes, while line() refuses strings that are not UTF-8.
  visit("body", Bytes{r.body});
  visit("generated_size", r.generated_size);
  visit("encoding", r.encoding);
  visit("chunked", r.chunked);
  // The value travels as a bare count, so the key carries the unit.
  visit("head_delay_ms", r.head_delay);
  visit("never_answer", r.never_answer);
  visit("stall_after", r.stall_after);
  visit("hold_after", r.hold_after);
  visit("close_after", r.close_after);
  visit("location", r.location);
  visit("headers", r.headers);
  visit("piece_size", r.piece_size);
}

// R is const when writing and mutable when reading, which lets one table serve both. A field left
// out here is dropped without an error.
template <class R, class Visit>
void record_fields(R& r, Visit&& visit) {
  visit("method", r.method);
  visit("path", r.path);
  visit("headers", r.headers);
  visit("remote_port", r.remote_port);
}

// --- Writing ---------------------------------------------------------------------------------

template <class T>
json to_wire(const T& value) {
  // The fallback for types the JSON library converts itself; the overloads below are more
  // specialised and win for theirs.
  return value;
}
template <class S>
json to_wire(const Bytes<S>& bytes) {
  return base64(bytes.text);
}
template <class T>
json to_wire(const std::optional<T>& value) {
  // Null stands for an empty optional, so an optional that holds 0 still arrives as 0.
  return value ? json(*value) : json(nullptr);
}
json to_wire(std::chrono::milliseconds duration) { return duration.count(); }
json to_wire(Route::Encoding encoding) {
  for (const auto& [value, name] : kEncodings) {
    if (value == encoding) return name;
  }
  throw std::invalid_argument("unknown body encoding");
}
// A multimap as a list of pairs: as an object it would keep one value per name.
json to_wire(const std::multimap<std::string, std::string>& headers) {
  // Made an array up front: without headers it must be [], since the reader refuses null.
  json out = json::array();
  for (const auto& [name, value] : headers) out.push_back({name, value});
  return out;
}

// --- Reading (throws; the readers below turn that into an error value) -----------------------

template <class T>
void from_wire(const json& in, T& value) {
  in.get_to(value);
}
// Taken by value, yet the copy refers to the same string, so the assignment reaches the record.
void from_wire(const json& in, Bytes<std::string> bytes) {
  auto decoded = from_base64(in.get<std::string>());
  if (!decoded) throw std::invalid_argument(decoded.error());
  bytes.text = std::move(*decoded);
}
template <class T>
void from_wire(const json& in, std::optional<T>& value) {
  if (in.is_null()) {
    // Clears a default the new record may have come with.
    value.reset();
  } else {
    value = in.get<T>();
  }
}
void from_wire(const json& in, std::chrono::milliseconds& duration) {
  duration = std::chrono::milliseconds(in.get<std::int64_t>());
}
void from_wire(const json& in, Route::Encoding& encoding) {
  const auto text = in.get<std::string>();
  for (const auto& [value, name] : kEncodings) {
    if (name == text) {
      encoding = value;
      return;
    }
  }
  throw std::invalid_argument("unknown body encoding `" + text + "`");
}
void from_wire(const json& in, std::multimap<std::string, std::string>& headers) {
  headers.clear();
  // Throws unless the value is an array. A bare string in it has size 1 and fails the count; an
  // object with two members passes the count, but at(0) throws on it.
  for (const auto& pair : in.get_ref<const json::array_t&>()) {
    if (pair.size() != 2) throw std::invalid_argument("a header is not a [name, value] pair");
    headers.emplace(pair.at(0).get<std::string>(), pair.at(1).get<std::string>());
  }
}

template <class Record, class Fields>
json write_record(const Record& record, Fields fields) {
  json out = json::object();
  fields(record, [&out](const char* name, const auto& field) { out[name] = to_wire(field); });
  return out;
}

// Two layers of catching build the message: the inner one adds the field, the outer one the
// record, as in "request: remote_port: ..." for a record without that key.
template <class Record, class Fields>
std::expected<Record, std::string> read_record(const json& in, std::string_view what, Fields fields) {
  try {
    if (!in.is_object()) throw std::invalid_argument("not an object");
    Record record;
    fields(record, [&in](const char* name, auto&& field) {
      try {
        // at() throws on a missing key, so a default never stands in for a field that was not
        // sent; keys outside the table are ignored.
        from_wire(in.at(name), field);
      } catch (const std::exception& e) {
        throw std::invalid_argument(std::string(name) + ": " + e.what());
      }
    });
    return record;
  } catch (const std::exception& e) {
    return std::unexpected(std::string(what) + ": " + e.what());
  }
}

// A character's position is its digit value, 0 for 'A' to 63 for '/'; encoding indexes it and
// decoding searches it.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

json route_json(const Route& route) {
  return write_record(route, [](const Route& r, auto&& visit) { route_fields(r, visit); });
}

std::expected<Route, std::string> route_from_json(const json& in) {
  return read_record<Route>(in, "route", [](Route& r, auto&& visit) { route_fields(r, visit); });
}

json record_json(const RequestRecord& record) {
  return write_record(record, [](const RequestRecord& r, auto&& visit) { record_fields(r, visit); });
}

std::expected<RequestRecord, std::string> record_from_json(const json& in) {
  return read_record<RequestRecord>(in, "request", [](RequestRecord& r, auto&& visit) { record_fields(r, visit); });
}

std::string base64(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char matter where char is signed: a byte from 0x80 up would otherwise
    // extend its sign over the higher bits.
    const std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    // Cuts the 24 bits into four digits from the top: "foo" is 0x666f6f, digits 25, 38, 61, 47, so
    // "Zm9v".
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(n >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left, with zero bits filling the last digit: "f" gives 25 and 32, so
  // "Zg==".
  if (rest > 0) {
    std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::expected<std::string, std::string> from_base64(std::string_view text) {
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::unexpected("base64 text whose length is not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t n = 0;
    int pad = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      std::uint32_t digit = 0;
      // Padding counts only as the third or fourth character of the last group. Elsewhere '='
      // falls to the search below and is refused, as it is not in the alphabet.
      if (c == '=' && last && k >= 2) {
        ++pad;
      } else {
        const auto at = kAlphabet.find(c);
        // Padding ends a group: no digit may follow it.
        if (at == std::string_view::npos || pad > 0) return std::unexpected("not base64 text");
        digit = static_cast<std::uint32_t>(at);
      }
      // A pad shifts in a zero digit, so the bytes sit at the same places in a short group.
      n = n << 6 | digit;
    }
    // Each pad takes one byte off the three: "Zm8=" has one pad and gives the two bytes "fo".
    out += static_cast<char>((n >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

std::expected<std::string, std::string> line(const json& message) {
  try {
    // dump() escapes newlines inside strings, so the one added here is the only one and marks the
    // end of the message.
    return message.dump() + '\n';
  } catch (const json::exception& e) {
    return std::unexpected(std::string("cannot send a message: ") + e.what());
  }
}

json ok(json values) {
  // Set last, so it replaces an "ok" already among the values.
  values["ok"] = true;
  return values;
}

json error(std::string_view text) { return {{"ok", false}, {"error", std::string(text)}}; }

}  // namespace qhv::test::wire
