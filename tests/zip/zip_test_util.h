// Helpers shared by the zip reader's tests: in-memory sources and whole-archive reads.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/zip_builder.h"
#include "zip/zip.h"

namespace qhv::zip::testing {

// Archive bytes handed over in pieces of at most `chunk` bytes, as a pipe would.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string data, std::size_t chunk = SIZE_MAX)
      : data_(std::move(data)), chunk_(chunk) {}
  ZipResult<std::size_t> read(std::span<std::uint8_t> out) override {
    std::size_t n = std::min({out.size(), chunk_, data_.size() - pos_});
    std::memcpy(out.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

inline ZipStreamReader stream_of(std::string bytes, std::size_t chunk = SIZE_MAX) {
  return ZipStreamReader(std::make_unique<MemorySource>(std::move(bytes), chunk));
}

// Reads everything the reader hands out for the current entry, in pieces of `piece` bytes.
template <class Reader>
ZipResult<std::string> read_all(Reader& reader, std::size_t piece = 64 * 1024) {
  std::string out;
  std::vector<std::uint8_t> buf(piece);
  for (;;) {
    auto n = reader.read(buf);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
}

struct ReadEntry {
  std::string name;
  std::string data;
};

// Every entry of a stream with its data; the first error ends the walk.
inline ZipResult<std::vector<ReadEntry>> read_stream(ZipStreamReader& reader,
                                                     std::size_t piece = 64 * 1024) {
  std::vector<ReadEntry> out;
  for (;;) {
    auto e = reader.next_entry();
    if (!e) return std::unexpected(e.error());
    if (!*e) return out;
    auto data = read_all(reader, piece);
    if (!data) return std::unexpected(data.error());
    out.push_back({(*e)->name, std::move(*data)});
  }
}

inline ZipResult<std::vector<ReadEntry>> read_index(const std::filesystem::path& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return std::unexpected(zip.error());
  std::vector<ReadEntry> out;
  for (std::size_t i = 0; i < zip->size(); ++i) {
    auto r = zip->open_entry(i);
    if (!r) return std::unexpected(r.error());
    auto data = read_all(*r);
    if (!data) return std::unexpected(data.error());
    out.push_back({r->entry().name, std::move(*data)});
  }
  return out;
}

}  // namespace qhv::zip::testing
