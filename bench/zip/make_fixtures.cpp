// Makes the benchmark's inputs: a tree of mixed files, and a zip archive of Zstandard
// entries, which no installed tool writes.
//
//   qhv-zip-bench-make tree FOLDER MIB SEED
//   qhv-zip-bench-make zstd FOLDER ARCHIVE
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace qhv::test::zipfx;

struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
};

std::string noise(std::size_t size, Rng& rng) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint64_t v = rng.next();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

// Text such as configuration and scripts: lines of words and numbers.
std::string text(std::size_t size, Rng& rng) {
  static constexpr const char* kWords[] = {
      "texture", "model",  "sound",   "level",  "player", "weapon", "vehicle", "shader",
      "config",  "value",  "enabled", "false",  "true",   "width",  "height",  "return",
      "local",   "function", "end",   "if",     "then",   "else",   "for",     "in",
      "self",    "name",   "id",      "type",   "count",  "max",    "min",     "scale"};
  std::string out;
  out.reserve(size + 64);
  while (out.size() < size) {
    std::uint64_t r = rng.next();
    out.append(static_cast<std::size_t>(r % 4) * 2, ' ');
    for (unsigned w = 0; w < 3 + (r >> 8) % 6; ++w) {
      out += kWords[(r >> (12 + w * 5)) % std::size(kWords)];
      out += (r >> (40 + w)) & 1 ? " = " : " ";
    }
    out += std::to_string((r >> 48) % 1000);
    out += '\n';
  }
  out.resize(size);
  return out;
}

// Many small files, a good share of medium ones and a few large ones; by count, 40% text,
// 30% structured data that compresses somewhat, 30% that does not compress at all.
int make_tree(const fs::path& folder, std::uint64_t mib, std::uint64_t seed) {
  Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
  const std::uint64_t total = mib << 20;
  std::uint64_t written = 0;
  for (std::size_t n = 0; written < total; ++n) {
    std::uint64_t r = rng.next();
    std::size_t size;
    const unsigned bucket = r % 50;
    if (bucket == 0) {
      size = (4 << 20) + (rng.next() % (12 << 20));  // large
    } else if (bucket <= 6) {
      size = (64 << 10) + (rng.next() % (1 << 20));  // medium
    } else {
      size = 1024 + (rng.next() % (64 << 10));  // small
    }
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, total - written));
    std::string data;
    const unsigned kind = (r >> 8) % 10;
    if (kind < 4) {
      data = text(size, rng);
    } else if (kind < 7) {
      data = sample_content(size, static_cast<std::uint32_t>(rng.next()));
    } else {
      data = noise(size, rng);
    }
    fs::path p = folder / fmt::format("d{:02}", n % 37) / fmt::format("s{:02}", (n / 37) % 11) /
                 fmt::format("file{:05}.bin", n);
    fs::create_directories(p.parent_path());
    write_file(p, data);
    written += size;
  }
  return 0;
}

int make_zstd(const fs::path& folder, const fs::path& archive) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ZipBuilder b;
  for (const fs::path& f : files) {
    b.add(fs::relative(f, folder).generic_string(), read_file(f), methods::kZstd);
  }
  b.write(archive);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "tree") return make_tree(a[1], std::stoull(a[2]), std::stoull(a[3]));
  if (a.size() == 3 && a[0] == "zstd") return make_zstd(a[1], a[2]);
  std::fprintf(stderr, "usage: qhv-zip-bench-make tree FOLDER MIB SEED | zstd FOLDER ARCHIVE\n");
  return 1;
}
