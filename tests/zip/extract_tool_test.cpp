// The extraction tool that the benchmark drives: exit status, refusals, written files.
#include <gtest/gtest.h>

#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "zip_test_util.h"

namespace qhv::zip {
namespace {

namespace fs = std::filesystem;
using namespace test::zipfx;

// What one run of the tool left: its exit status, or -1 if there was none, and all it wrote to its
// error output.
struct ToolRun {
  int status;
  std::string errors;
};

// Runs the tool to its end and collects the result. The child sits in its own block so that it is
// destroyed before its log is read.
ToolRun extract(const fs::path& archive, const fs::path& folder, bool by_index,
            const fs::path& log) {
  std::vector<std::string> argv = {QHV_ZIP_EXTRACT, test::utf8_path(archive), test::utf8_path(folder)};
  if (by_index) argv.push_back("--index");
  test::ChildExit end;
  {
    test::TestChild tool({.argv = argv, .errors = test::ChildErrors::ToFile, .error_file = log});
    end = tool.wait(test::kPatience);
  }
  EXPECT_TRUE(end.ended) << "qhv-zip-extract did not end";
  return {end.code.value_or(-1), read_file(log)};
}

// Status 2 stands for an archive that was read through with some entries refused; a refusal must
// not stop the entries after it.
TEST(ZipExtractTool, writes_safe_entries_and_refuses_the_others_one_line_each) {
  test::TempDir dir;
  const fs::path archive = dir.path() / "mixed.zip";
  ZipBuilder()
      .add_dir("QHV Library/")
      .add("QHV Library/LIVE/qvgame.exe", sample_content(50000, 1), methods::kDeflate64)
      .add("a/../inside.txt", "stays inside", methods::kZstd)
      .add("../escape.txt", "no")
      .add("/abs.txt", "no")
      .add("C:/drive.txt", "no")
      .add("x\\..\\..\\back.txt", "no")
      .add("last.txt", "still written after refusals", methods::kLzma)
      .write(archive);

  for (bool by_index : {false, true}) {
    // The folder lies one level down, so "../escape.txt" would land in this pass's own parent
    // folder, where the checks below look for it.
    const fs::path out = dir.path() / (by_index ? "index" : "stream") / "out";
    ToolRun r = extract(archive, out, by_index, dir.path() / "log.txt");
    EXPECT_EQ(r.status, 2) << r.errors;
    // One line for each of the four refused entries and nothing else, so any additional message on
    // the error output fails the test.
    EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 4) << r.errors;
    for (const char* name : {"../escape.txt", "/abs.txt", "C:/drive.txt", "x\\..\\..\\back.txt"}) {
      EXPECT_NE(r.errors.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(read_file(out / "QHV Library/LIVE/qvgame.exe"), sample_content(50000, 1));
    // "a/../inside.txt" contains a step up but resolves to a place inside the folder, so it is
    // written there and not refused.
    EXPECT_EQ(read_file(out / "inside.txt"), "stays inside");
    EXPECT_EQ(read_file(out / "last.txt"), "still written after refusals");
    EXPECT_FALSE(fs::exists(out.parent_path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(out.parent_path() / "back.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
  }
}

TEST(ZipExtractTool, damaged_archives_exit_non_zero) {
  test::TempDir dir;
  ZipFixtureEntry bad;
  bad.name = "bad.txt";
  bad.data = "payload";
  // Records a checksum that does not belong to the data; the archive is otherwise well formed, so
  // the tool can notice only by checking what it extracted.
  bad.crc = 1;
  const fs::path bad_crc = dir.path() / "crc.zip";
  ZipBuilder().add(bad).write(bad_crc);
  const fs::path not_zip = dir.path() / "text.zip";
  write_file(not_zip, "plain text, not an archive");
  for (bool by_index : {false, true}) {
    for (const fs::path& archive : {bad_crc, not_zip}) {
      ToolRun r = extract(archive, dir.path() / "out", by_index, dir.path() / "log.txt");
      // Status 1 sets damage apart from the 2 given for refused entries, whether the archive
      // cannot be opened or an entry fails its checksum.
      EXPECT_EQ(r.status, 1) << archive << " index " << by_index;
      EXPECT_FALSE(r.errors.empty());
    }
  }
}

}  // namespace
}  // namespace qhv::zip
