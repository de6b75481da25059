// A kill -9 in the middle of a game file, for each writer of the imports and the patch
// step: the file's path keeps its old bytes and only a side file stays beside it, which
// the next job in that folder removes. Linux only: the writer runs in a forked child that
// kills itself at the hook inside the file's writing.
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/events.h"
#include "offline/directory_import.h"
#include "offline/patch_extract.h"
#include "offline/zip_import.h"
#include "platform/side_file.h"
#include "async/runtime.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qhv::offline {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::zipfx::ZipBuilder;

class CountingSink final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json& payload) override {
    if (payload["phase"]["phase"] == "downloading" && payload["file_index"].get<std::uint64_t>() > 0 &&
        !payload["current_file"].get<std::string>().empty()) {
      ++files_shown;
    }
  }
  int files_shown = 0;  // file-copied events of the folder import
};

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Kills the process at its third chunk: inside the big file, whichever file comes first.
ChunkHook kill_at_third_chunk() {
  auto seen = std::make_shared<int>(0);
  return [seen] {
    if (++*seen == 3) ::raise(SIGKILL);
  };
}

struct Layout {
  fs::path folder;  // where the big file is written
  std::string old_bytes = "the old version of big.bin";
  std::string new_bytes = test::zipfx::sample_content(5 * 65'536, 11);
};

using Writer = std::function<Status(const fs::path& dir, const Layout& layout, ChunkHook hook, CountingSink& sink)>;

Status folder_import(const fs::path& dir, const Layout& layout, ChunkHook hook, CountingSink& sink) {
  const fs::path live = dir / "pkg" / "QHV Library" / "LIVE";
  put(live / "qvgame.exe", "exe");
  put(live / "big.bin", layout.new_bytes);
  async::Runtime rt;
  auto events = std::shared_ptr<CountingSink>(&sink, [](CountingSink*) {});
  jobs::JobContext job{"job",
                       events,
                       JobControl{async::CancellationToken(), std::make_shared<PauseGate>()},
                       async::steady_async_clock(),
                       rt.executor(),
                       rt.blocking_executor()};
  ImportOptions options;
  options.after_chunk = std::move(hook);
  auto import = import_directory(job, dir / "pkg", dir / "root", options);
  Result<std::string> channel = rt.block_on(std::move(import));
  if (!channel) return fail(channel.error());
  return {};
}

Status zip_import(const fs::path& dir, const Layout& layout, ChunkHook hook, CountingSink& sink) {
  ZipBuilder().add("QHV Library/LIVE/qvgame.exe", "exe").add("QHV Library/LIVE/big.bin", layout.new_bytes).write(dir / "pkg.zip");
  async::Runtime rt;
  ZipImportRun run{dir / "pkg.zip",
                   dir / "root",
                   "job",
                   async::CancellationToken(),
                   std::shared_ptr<EventSink>(&sink, [](EventSink*) {}),
                   async::steady_async_clock(),
                   jobs::kTickPeriod,
                   rt.blocking_executor(),
                   std::move(hook)};
  Result<std::string> channel = import_zip_stream(run);
  if (!channel) return fail(channel.error());
  return {};
}

Status patch_extraction(const fs::path& dir, const Layout& layout, ChunkHook hook, CountingSink& sink) {
  ZipBuilder().add("QHV Library/live/a.txt", "a").add("QHV Library/live/big.bin", layout.new_bytes).write(dir / "patch.zip");
  async::Runtime rt;
  PatchExtraction x{.events = std::shared_ptr<EventSink>(&sink, [](EventSink*) {}),
                    .job_id = "job",
                    .package = dir / "patch.zip",
                    .library_root = dir / "root",
                    .channel_folder_name = "LIVE",
                    .game_dir = layout.folder,
                    .launcher_entries = LauncherEntries::Write,
                    .token = async::CancellationToken(),
                    .tick_period = std::chrono::hours(1),
                    .pool = rt.blocking_executor(),
                    .after_chunk = std::move(hook)};
  return extract_library_entries(x);
}

std::vector<std::string> side_files_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (platform::is_side_file_name(name)) out.push_back(name);
  }
  return out;
}

TEST(SideFileCrash, a_kill_inside_a_file_leaves_its_old_bytes_and_a_side_file_that_the_next_job_removes) {
  struct Case {
    const char* what;
    Writer writer;
    const char* small_file;  // written whole before the big one, perhaps still in flight
    const char* small_bytes;
    int files_shown;  // file-copied events of the next job
  };
  const std::vector<Case> cases = {
      {"folder import", folder_import, "qvgame.exe", "exe", 2},  // the leftover is neither copied nor counted
      {"zip import", zip_import, "qvgame.exe", "exe", 0},
      {"patch extraction", patch_extraction, "a.txt", "a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Layout layout;
    layout.folder = dir.path() / "root" / "QHV Library" / "LIVE";
    put(layout.folder / "big.bin", layout.old_bytes);
    // Not of this program's naming: no job of it may touch this file.
    put(layout.folder / ".big.bin.short.qhv-part", "someone else's");

    auto crash = [&] {
      CountingSink sink;
      (void)c.writer(dir.path(), layout, kill_at_third_chunk(), sink);
    };
    EXPECT_EXIT(crash(), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(test::read_text(layout.folder / "big.bin") == layout.old_bytes);
    // The big file's side file, and the small one's when the kill came before its rename.
    const std::size_t sides = side_files_in(layout.folder).size();
    EXPECT_TRUE(sides == 1 || sides == 2) << sides;
    if (fs::exists(layout.folder / c.small_file)) {
      EXPECT_EQ(test::read_text(layout.folder / c.small_file), c.small_bytes);
      EXPECT_EQ(sides, 1u);
    }

    CountingSink sink;
    const Status next = c.writer(dir.path(), layout, {}, sink);
    ASSERT_TRUE(next.has_value()) << next.error().debug();
    EXPECT_TRUE(test::read_text(layout.folder / "big.bin") == layout.new_bytes);
    EXPECT_TRUE(side_files_in(layout.folder).empty());
    EXPECT_EQ(test::read_text(layout.folder / ".big.bin.short.qhv-part"), "someone else's");
    EXPECT_EQ(sink.files_shown, c.files_shown);
  }
}

}  // namespace
}  // namespace qhv::offline
