// qhv-zip-extract ARCHIVE FOLDER [--index]
//
// Extracts every entry through the stream reader (through the central directory with
// --index). Entries whose names would leave FOLDER are refused, one line each on standard
// error, and the rest is extracted. Exit status: 0 when everything was written, 2 when
// only refusals happened, 1 on any other error (which stops the extraction).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"
#include "platform/Environment.h"
#include "zip/zip.h"

namespace {

namespace fs = std::filesystem;
using qhv::zip::ZipEntry;
using qhv::zip::ZipError;
using qhv::path_to_utf8;

constexpr std::size_t kCopyBuffer = 256 * 1024;

int fail(std::string_view message) {
  fmt::print(stderr, "qhv-zip-extract: {}\n", message);
  return 1;
}

// Holds what both extraction routes share: the target folder, one copy buffer reused for every
// file, and the count of refusals that decides the exit status.
class Extractor {
 public:
  explicit Extractor(fs::path folder) : folder_(std::move(folder)), buffer_(kCopyBuffer) {}

  // Where the entry goes, or none when it is refused or names nothing.
  std::optional<fs::path> target_of(const ZipEntry& entry) {
    auto rel = qhv::zip::require_safe_path(entry.name);
    if (!rel) {
      fmt::print(stderr, "qhv-zip-extract: refused: {}\n", rel.error().message());
      ++refused_;
      return std::nullopt;
    }
    // A name such as "./" gives an empty path; it is skipped without counting as a refusal.
    if (rel->empty()) return std::nullopt;
    return folder_ / *rel;
  }

  bool make_dirs(const fs::path& dir, std::string& error) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) error = fmt::format("cannot create {}: {}", path_to_utf8(dir), ec.message());
    // The error code decides, not the return value of create_directories, which is also false when
    // the folder already exists.
    return !ec;
  }

  // Copies the data that `read` hands out into a new file at `target`.
  template <class Read>
  bool write_file(const fs::path& target, Read&& read, std::string& error) {
    // An archive may list "a/b.txt" without an entry for "a/", so the parent folders are made
    // here.
    if (!make_dirs(target.parent_path(), error)) return false;
    // The path overload opens wide names on Windows.
    std::ofstream f(target, std::ios::binary | std::ios::trunc);
    if (!f.is_open()) {
      error = fmt::format("cannot create {}: {}", path_to_utf8(target), std::strerror(errno));
      return false;
    }
    bool ok = true;
    for (;;) {
      // The reader checks the CRC-32 before it answers 0, so a mismatch arrives here as an error
      // after the data has been written.
      auto n = read(std::span<std::uint8_t>(buffer_));
      if (!n) {
        error = fmt::format("{}: {}", path_to_utf8(target), n.error().message());
        ok = false;
        break;
      }
      if (*n == 0) break;
      if (!f.write(reinterpret_cast<const char*>(buffer_.data()), static_cast<std::streamsize>(*n))) {
        error = fmt::format("cannot write {}: {}", path_to_utf8(target), std::strerror(errno));
        ok = false;
        break;
      }
    }
    // Closing flushes what the stream still buffers, so a full disk may show up only here. An
    // earlier error is kept, because it is the first cause.
    f.close();
    if (!f && ok) {
      error = fmt::format("cannot write {}: {}", path_to_utf8(target), std::strerror(errno));
      ok = false;
    }
    return ok;
  }

  int refused() const { return refused_; }

 private:
  fs::path folder_;
  std::vector<std::uint8_t> buffer_;
  int refused_ = 0;
};

// Entries are handled in archive order, and each must be written before the next call to
// next_entry(), which drops whatever is unread.
int extract_stream(const fs::path& archive, Extractor& x) {
  auto reader = qhv::zip::ZipStreamReader::open(archive);
  if (!reader) return fail(reader.error().message());
  for (;;) {
    auto entry = reader->next_entry();
    if (!entry) return fail(entry.error().message());
    if (!*entry) return 0;
    auto target = x.target_of(**entry);
    // Nothing has to be read for a skipped entry; the next next_entry() call passes over its data.
    if (!target) continue;
    std::string error;
    bool ok = (*entry)->is_dir()
                  ? x.make_dirs(*target, error)
                  : x.write_file(*target, [&](std::span<std::uint8_t> out) { return reader->read(out); },
                                 error);
    if (!ok) return fail(error);
  }
}

// Takes entries by their index in the central directory, so a skipped one is never opened and its
// data is not read.
int extract_index(const fs::path& archive, Extractor& x) {
  auto zip = qhv::zip::ZipArchive::open(archive);
  if (!zip) return fail(zip.error().message());
  for (std::size_t i = 0; i < zip->size(); ++i) {
    const ZipEntry& entry = zip->entry(i);
    auto target = x.target_of(entry);
    if (!target) continue;
    std::string error;
    bool ok;
    if (entry.is_dir()) {
      ok = x.make_dirs(*target, error);
    } else {
      // Opened before write_file() creates the target, so an entry that cannot be opened leaves no
      // empty file behind.
      auto reader = zip->open_entry(i);
      if (!reader) return fail(reader.error().message());
      ok = x.write_file(*target, [&](std::span<std::uint8_t> out) { return reader->read(out); },
                        error);
    }
    if (!ok) return fail(error);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = qhv::platform::process_arguments(argc, argv);
  bool by_index = false;
  // These views point into the strings of args, which therefore has to outlive them.
  std::vector<std::string_view> paths;
  for (std::string_view a : args) {
    if (a == "--index") {
      by_index = true;
    } else {
      // The switch may stand anywhere, while any other word counts as a path: "--foo a.zip out"
      // makes three and ends in the usage message.
      paths.push_back(a);
    }
  }
  if (paths.size() != 2) {
    fmt::print(stderr, "usage: qhv-zip-extract ARCHIVE FOLDER [--index]\n");
    return 1;
  }
  const fs::path archive = qhv::path_from_utf8(paths[0]);
  const fs::path folder = qhv::path_from_utf8(paths[1]);
  Extractor x(folder);
  std::string error;
  // The folder is made before the archive is opened, so it exists even when the archive is empty
  // or cannot be read.
  if (!x.make_dirs(folder, error)) return fail(error);
  int rc = by_index ? extract_index(archive, x) : extract_stream(archive, x);
  // Refusals change only a successful result; with two refusals and a later write error the status
  // stays 1.
  if (rc == 0 && x.refused() > 0) return 2;
  return rc;
}
