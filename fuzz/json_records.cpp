// The record readers on any bytes: a record of every reader kind (a struct as object or
// array, arrays, maps, null-or, values taken whole, an enum) read from the parser's events
// must get the same verdict, record or error text, as the same document parsed as a tree
// first; a difference is a crash. The launcher's settings, dashboard and manifest tables are
// built from these same readers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_read.h"
#include "core/json_stream.h"

namespace {

using namespace qhv::json;

constexpr std::string_view kModes[] = {"verify", "patch"};

struct Part {
  std::string path;
  std::uint64_t size = 0;
  bool operator==(const Part&) const = default;
};

struct Entry {
  std::string path;
  std::int32_t delta = 0;
  double weight = 0;
  std::vector<Part> parts;
  std::size_t mode = 0;
  bool operator==(const Entry&) const = default;
};

struct Doc {
  std::uint32_t version = 1;
  std::vector<Entry> entries;
  std::map<std::string, Part> named;
  std::optional<Part> extra;
  std::vector<std::string> words;
  nlohmann::json raw;
  bool operator==(const Doc&) const = default;
};

const Field<Part> kPartFields[] = {
    {"path", field_of(&Part::path, read_string), true},
    {"size", field_of(&Part::size, read_u64)},
};
const ReaderOf<Part> kPart = struct_of<Part>("Part", kPartFields);

const Field<Entry> kEntryFields[] = {
    {"path", field_of(&Entry::path, read_string)},
    {"delta", field_of(&Entry::delta, read_i32)},
    {"weight", field_of(&Entry::weight, read_f64)},
    read_by("parts", &Entry::parts, array_of(kPart)),
    {"mode", field_of(&Entry::mode, [](const Value& v) { return read_unit_enum(v, kModes, "Mode"); })},
};

const Field<Doc> kDocFields[] = {
    {"version", field_of(&Doc::version, read_u32)},
    read_by("entries", &Doc::entries, array_of(struct_of<Entry>("Entry", kEntryFields, StructForms::ObjectOnly))),
    read_by("named", &Doc::named, map_of(kPart)),
    read_by("extra", &Doc::extra, null_or(kPart)),
    {"words", field_of(&Doc::words, [](const Value& v) { return read_array(v, read_string); })},
    {"raw", field_of(&Doc::raw, [](const Value& v) -> Read<nlohmann::json> { return to_any(v); })},
};
const ReaderOf<Doc> kDoc = struct_of<Doc>("Doc", kDocFields);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto from_events = read_document_into(text, {}, 1'000'000, Doc{}, kDoc);
  auto tree = parse(text);
  if (!tree) {
    if (from_events || from_events.error().message != tree.error().message) std::abort();
    return 0;
  }
  auto from_tree = read_value_into(*tree, Doc{}, kDoc);
  if (from_events.has_value() != from_tree.has_value()) std::abort();
  if (from_events && !(*from_events == *from_tree)) std::abort();
  if (!from_events && from_events.error().message != from_tree.error().message) std::abort();
  return 0;
}
