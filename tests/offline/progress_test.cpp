/*
 * Exercises how offline jobs move bytes to disk and report them: a file copy that feeds a shared
 * counter, the event that shows download status, and the batched commits that rename side files
 * into place. The copy and the event run through tables of sizes, paths and numbers. For the
 * commits, a helper fills a side file and hands its ownership to FileCommits, which may hold it in
 * a batch. A target can be relied on only after finish has answered, so the tests read the folder
 * after that call.
 */
#include "offline/progress.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "async/runtime.h"
#include "offline/side_write.h"
#include "platform/side_file.h"
#include "support/links.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qhv::offline {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::zipfx::read_file;
using test::zipfx::sample_content;
using test::zipfx::write_file;

TEST(CopyFileWithProgress, copies_every_byte_and_counts_it) {
  // Covers the edges of the chunk loop: nothing to read, less than a chunk, exactly one, one byte
  // more, and several chunks with a short last one.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kCopyChunk, kCopyChunk + 1, 3 * kCopyChunk + 17}) {
    TempDir dir;
    const std::string data = sample_content(size, static_cast<std::uint32_t>(size));
    write_file(dir.path() / "src", data);
    write_file(dir.path() / "dst", std::string(2 * size + 5, 'o'));  // truncated by the copy
    // Starting at 7 shows that the copy adds to the counter and does not set it: a one-byte file
    // ends at 8.
    std::atomic<std::uint64_t> counter{7};
    ASSERT_TRUE(copy_file_with_progress(dir.path() / "src", dir.path() / "dst", counter)) << size;
    EXPECT_EQ(read_file(dir.path() / "dst"), data) << size;
    EXPECT_EQ(counter.load(), 7 + size) << size;
  }
}

TEST(CopyFileWithProgress, a_missing_source_fails_before_the_target_is_made) {
  TempDir dir;
  std::atomic<std::uint64_t> counter{0};
  const Status got = copy_file_with_progress(dir.path() / "missing", dir.path() / "dst", counter);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), ErrorKind::Io);
  EXPECT_FALSE(fs::exists(dir.path() / "dst"));

  // Now the source exists but the target's folder does not. The counter is shared with the first
  // call, so the zero at the end covers both failures.
  write_file(dir.path() / "src", "abc");
  const Status no_folder = copy_file_with_progress(dir.path() / "src", dir.path() / "no/such/dst", counter);
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().kind(), ErrorKind::Io);
  EXPECT_EQ(counter.load(), 0u);
}

// Opening the target with truncation would empty the source when both are one file, so the copy
// has to notice this first, however the target is spelled.
TEST(CopyFileWithProgress, a_file_copied_onto_itself_keeps_its_bytes) {
  TempDir dir;
  const std::string data = sample_content(100'000, 3);
  fs::create_directories(dir.path() / "pkg");
  write_file(dir.path() / "pkg/a.bin", data);
  QHV_MAKE_LINK(dir.path() / "pkg", dir.path() / "alias");
  // A hard link has a path of its own with no link to resolve, so comparing resolved paths would
  // miss it; the files' identity has to be compared.
  fs::create_hard_link(dir.path() / "pkg/a.bin", dir.path() / "hard.bin");
  struct Case {
    const char* what;
    fs::path target;
  };
  const std::vector<Case> cases = {
      {"same path", dir.path() / "pkg/a.bin"},
      {"through a folder link", dir.path() / "alias/a.bin"},
      {"a hard link", dir.path() / "hard.bin"},
      {"dotted path", dir.path() / "pkg/./a.bin"},
  };
  // The cases share one source file, so its bytes are checked after each copy.
  for (const Case& c : cases) {
    std::atomic<std::uint64_t> counter{0};
    ASSERT_TRUE(copy_file_with_progress(dir.path() / "pkg/a.bin", c.target, counter)) << c.what;
    EXPECT_EQ(read_file(dir.path() / "pkg/a.bin"), data) << c.what;
    // The full size is counted even here, so a job's progress still reaches its total.
    EXPECT_EQ(counter.load(), data.size()) << c.what;
  }
}

TEST(EmitInstallProgress, the_status_form_sends_a_downloading_event_with_its_own_eta) {
  struct Case {
    std::uint64_t done, total, speed, eta;
  };
  // The eta is the remaining bytes over the speed: (1100 - 100) / 250 = 4. A speed of 0 must not
  // divide, and 2000 done of 1000 must give 0, not a wrapped unsigned difference.
  const std::vector<Case> cases = {
      {100, 1100, 250, 4},
      {100, 1100, 0, 0},
      {2000, 1000, 10, 0},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    test::RecordingEventSink sink;
    emit_install_progress(sink, "job-1", c.done, c.total, c.speed, "正在下载补丁包");
    const auto events = sink.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "install://progress");
    // Comparing the dumped text of ordered JSON checks the order of the keys as well as their
    // values.
    EXPECT_EQ(events[0].payload.dump(),
              nlohmann::ordered_json({{"job_id", "job-1"},
                                      {"phase", {{"phase", "downloading"}}},
                                      {"file_index", 0},
                                      {"file_count", 0},
                                      {"bytes_done", c.done},
                                      {"bytes_total", c.total},
                                      {"current_file", "正在下载补丁包"},
                                      {"speed_bps", c.speed},
                                      {"eta_seconds", c.eta}})
                  .dump());
  }
}

// A side file holding `content` for `target`, whole and ready to commit.
SideFileWrite written_side_file(const fs::path& target, const std::string& content) {
  Result<SideFileWrite> out = SideFileWrite::open(target);
  EXPECT_TRUE(out.has_value());
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used in
  // a function that answers one.
  EXPECT_TRUE(out->file().write_all(content).has_value());
  return std::move(*out);
}

// Looks through subfolders too, because a side file may be left in any folder that was written to.
std::size_t side_files_below(const fs::path& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (platform::is_side_file_name(e.path().filename().string())) ++n;
  }
  return n;
}

// Whatever the batches, every file handed on is in place once finish answers.
TEST(FileCommits, every_file_handed_on_is_in_place_when_finish_answers) {
  struct Case {
    std::size_t files;
    std::size_t in_flight;
    std::size_t per_batch;
  };
  // With batches of 4, one file leaves a batch that only finish can send off, 4 fill one exactly,
  // and 11 make two full batches and a rest of 3. The last case commits file by file.
  const std::vector<Case> cases = {{1, 2, 4}, {4, 2, 4}, {11, 2, 4}, {40, 8, 32}, {9, 1, 1}};
  // Declared before the commits that use its executor, so it is destroyed after them.
  async::Runtime rt;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.files << " files, batches of " << c.per_batch);
    TempDir dir;
    FileCommits commits(rt.blocking_executor(), c.in_flight, c.per_batch);
    for (std::size_t i = 0; i < c.files; ++i) {
      // Neighbouring files go to different folders, so a batch of 4 spans all three: folders 0, 1,
      // 2 and 0 again.
      const fs::path folder = dir.path() / ("folder" + std::to_string(i % 3));
      fs::create_directories(folder);
      const std::string content = sample_content(100 * (i + 1), static_cast<std::uint32_t>(i));
      ASSERT_TRUE(commits.add(written_side_file(folder / std::to_string(i), content)).has_value());
    }
    ASSERT_TRUE(commits.finish().has_value());
    for (std::size_t i = 0; i < c.files; ++i) {
      EXPECT_EQ(read_file(dir.path() / ("folder" + std::to_string(i % 3)) / std::to_string(i)),
                sample_content(100 * (i + 1), static_cast<std::uint32_t>(i)));
    }
    EXPECT_EQ(side_files_below(dir.path()), 0u);
  }
}

// A file that cannot be renamed into place fails the commits, even while it waits in a batch;
// the files around it are still put in place.
TEST(FileCommits, finish_answers_a_failed_commit_and_places_the_others) {
  async::Runtime rt;
  TempDir dir;
  // A folder with something in it cannot be replaced by a file.
  fs::create_directories(dir.path() / "taken" / "inside");
  FileCommits commits(rt.blocking_executor(), 2, 4);
  // Three files do not fill a batch of 4, so the bad one sits between two good ones in the same
  // batch. The answers of add are dropped because the error is expected from finish.
  for (const char* name : {"a", "taken", "b"}) (void)commits.add(written_side_file(dir.path() / name, name));
  const Status finished = commits.finish();
  ASSERT_FALSE(finished.has_value());
  EXPECT_EQ(finished.error().kind(), ErrorKind::Io);
  EXPECT_EQ(read_file(dir.path() / "a"), "a");
  EXPECT_EQ(read_file(dir.path() / "b"), "b");
  EXPECT_TRUE(fs::is_directory(dir.path() / "taken" / "inside"));
  // The side file of the failed commit has to be gone too, not only those that were renamed.
  EXPECT_EQ(side_files_below(dir.path()), 0u);
}

}  // namespace
}  // namespace qhv::offline
