// Archives written by other tools read back to the files they were made from, both ways.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>

#include "support/ci.h"
#include "support/temp_dir.h"
#include "zip_test_util.h"

namespace qhv::zip {
namespace {

namespace fs = std::filesystem;
using namespace test::zipfx;

using FileMap = std::map<std::string, std::string>;

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.path() / "src";
    files_ = {
        {"QHV Library/LIVE/qvgame.exe", sample_content(120000, 1)},
        {"QHV Library/LIVE/paks/common.rpak", sample_content(90000, 2)},
        {"docs/readme.txt", "read me\n"},
        {"empty.bin", ""},
        {"中文/名字.txt", "non-ASCII name\n"},
    };
    for (const auto& [name, data] : files_) {
      fs::path p = src_ / fs::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
      fs::create_directories(p.parent_path());
      write_file(p, data);
    }
  }

  std::string quoted(const fs::path& p) const { return "'" + p.string() + "'"; }

  // Every file entry of the archive, read through the central directory.
  FileMap by_index(const fs::path& archive) {
    FileMap out;
    auto got = testing::read_index(archive);
    EXPECT_TRUE(got) << archive << ": " << got.error().message();
    if (!got) return out;
    for (auto& e : *got) {
      if (!e.name.ends_with('/')) out[e.name] = std::move(e.data);
    }
    return out;
  }

  // Every file entry, read as a stream.
  ZipResult<FileMap> by_stream(const fs::path& archive) {
    auto reader = ZipStreamReader::open(archive);
    if (!reader) return std::unexpected(reader.error());
    auto got = testing::read_stream(*reader);
    if (!got) return std::unexpected(got.error());
    FileMap out;
    for (auto& e : *got) {
      if (!e.name.ends_with('/')) out[e.name] = std::move(e.data);
    }
    return out;
  }

  void expect_both_ways(const fs::path& archive) {
    EXPECT_TRUE(by_index(archive) == files_) << archive;
    auto streamed = by_stream(archive);
    ASSERT_TRUE(streamed) << archive << ": " << streamed.error().message();
    EXPECT_TRUE(*streamed == files_) << archive;
  }

  test::TempDir dir_;
  fs::path src_;
  FileMap files_;
};

TEST_F(Interop, seven_zip_archives_of_every_method_it_writes) {
  if (!have_program("7zz")) QHV_SKIP_OUTSIDE_CI("7zz is not installed");
  for (const char* m : {"Copy", "Deflate", "Deflate64", "BZip2", "LZMA", "XZ"}) {
    const fs::path archive = dir_.path() / fmt::format("7z-{}.zip", m);
    ASSERT_EQ(run_command(fmt::format("cd {} && 7zz a -tzip -mm={} {} . >/dev/null", quoted(src_), m,
                                      quoted(archive))),
              0);
    auto zip = ZipArchive::open(archive);
    ASSERT_TRUE(zip);
    bool saw_method = std::string_view(m) == "Copy";
    for (const ZipEntry& e : zip->entries()) saw_method |= e.method != method::kStored;
    EXPECT_TRUE(saw_method) << m << " wrote only stored entries";
    expect_both_ways(archive);
  }
}

TEST_F(Interop, info_zip_archives_plain_bzip2_zip64_and_streamed) {
  if (!have_program("zip")) QHV_SKIP_OUTSIDE_CI("Info-ZIP zip is not installed");
  // Info-ZIP stores names as their bytes without the UTF-8 flag; keep to ASCII here.
  files_.erase("中文/名字.txt");
  fs::remove_all(src_ / fs::path(u8"中文"));
  const std::vector<std::pair<std::string, std::string>> variants = {
      {"plain", "zip -q -r"}, {"bzip2", "zip -q -r -Z bzip2"}, {"zip64", "zip -q -r -fz"}};
  for (const auto& [label, command] : variants) {
    const fs::path archive = dir_.path() / ("info-" + label + ".zip");
    ASSERT_EQ(run_command(fmt::format("cd {} && {} {} .", quoted(src_), command, quoted(archive))), 0);
    expect_both_ways(archive);
  }
  // Written to a pipe, the sizes go behind the data: readable by index, refused as a stream.
  const fs::path piped = dir_.path() / "info-piped.zip";
  ASSERT_EQ(run_command(fmt::format("cd {} && zip -q -r - . | cat > {}", quoted(src_), quoted(piped))), 0);
  EXPECT_TRUE(by_index(piped) == files_);
  auto streamed = by_stream(piped);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().kind(), ZipErrorKind::DataDescriptor);
}

TEST_F(Interop, python_zipfile_archives_including_lzma_zip64_and_streamed) {
  // Debian's own interpreter starts fastest; any python3 will do.
  const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (!have_program(python)) QHV_SKIP_OUTSIDE_CI("python3 is not installed");
  const fs::path script = dir_.path() / "make.py";
  write_file(script, R"PY(
import os, sys, zipfile
src, out, mode = sys.argv[1], sys.argv[2], sys.argv[3]
methods = [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA]
def add_all(zf):
    i = 0
    for root, dirs, files in sorted(os.walk(src)):
        for f in sorted(files):
            full = os.path.join(root, f)
            name = os.path.relpath(full, src).replace(os.sep, '/')
            info = zipfile.ZipInfo(name)
            info.compress_type = methods[i % len(methods)]
            i += 1
            with open(full, 'rb') as fh, zf.open(info, 'w', force_zip64=(mode == 'zip64')) as w:
                w.write(fh.read())
if mode == 'piped':
    with zipfile.ZipFile(sys.stdout.buffer, 'w') as zf:
        add_all(zf)
else:
    with zipfile.ZipFile(out, 'w') as zf:
        add_all(zf)
)PY");
  for (const char* mode : {"seekable", "zip64"}) {
    const fs::path archive = dir_.path() / fmt::format("py-{}.zip", mode);
    ASSERT_EQ(run_command(fmt::format("{} {} {} {} {}", python, quoted(script), quoted(src_),
                                      quoted(archive), mode)),
              0);
    expect_both_ways(archive);
  }
  const fs::path piped = dir_.path() / "py-piped.zip";
  ASSERT_EQ(run_command(fmt::format("{} {} {} - piped | cat > {}", python, quoted(script), quoted(src_),
                                    quoted(piped))),
            0);
  EXPECT_TRUE(by_index(piped) == files_);
}

}  // namespace
}  // namespace qhv::zip
