// Archives written by other tools read back to the files they were made from, both ways.
#include <gtest/gtest.h>

#include "interop_archives.h"
#include "support/ci.h"
#include "support/temp_dir.h"
#include "zip_test_util.h"

namespace qhv::zip {
namespace {

namespace fs = std::filesystem;
using test::zipfx::FileMap;
using test::zipfx::InteropArchive;
using test::zipfx::Reading;

// Every file entry, read through the central directory.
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

void expect_read_back(const fs::path& archive, const InteropArchive& made, const FileMap& files) {
  SCOPED_TRACE(made.file);
  if (made.compresses) {
    auto zip = ZipArchive::open(archive);
    ASSERT_TRUE(zip);
    bool compressed = false;
    for (const ZipEntry& e : zip->entries()) compressed |= e.method != method::kStored;
    EXPECT_TRUE(compressed) << "only stored entries";
  }
  EXPECT_TRUE(by_index(archive) == files);
  if (made.reading == Reading::IndexOnly) return;
  auto streamed = by_stream(archive);
  if (made.reading == Reading::IndexStreamRefused) {
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().kind(), ZipErrorKind::DataDescriptor);
    return;
  }
  ASSERT_TRUE(streamed) << streamed.error().message();
  EXPECT_TRUE(*streamed == files);
}

// The family's archives, made here or read from where they were made (interop_archives.h),
// each read back as its table says.
void expect_family_reads_back(const std::string& tool) {
  const auto& family = test::zipfx::interop_family(tool);
  test::TempDir work;
  auto folder = test::zipfx::interop_archives(family, work.path());
  if (!folder) QHV_SKIP_OUTSIDE_CI(folder.error());
  const FileMap files = test::zipfx::interop_files(family);
  for (const InteropArchive& made : family.archives) expect_read_back(*folder / made.file, made, files);
}

TEST(Interop, seven_zip_archives_of_every_method_it_writes) { expect_family_reads_back("7zz"); }

TEST(Interop, info_zip_archives_plain_bzip2_zip64_and_streamed) { expect_family_reads_back("zip"); }

TEST(Interop, python_zipfile_archives_including_lzma_zip64_and_streamed) { expect_family_reads_back("python3"); }

}  // namespace
}  // namespace qhv::zip
