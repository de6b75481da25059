// Where the entries of a patch package go, and their extraction.
#include <gmock/gmock.h>

#include "offline/patch_download.h"
#include "offline/patch_extract.h"
#include "patch_fixture.h"

namespace qhv::test {
namespace {

using offline::LauncherEntries;
using offline::patch_entry_target;
using zipfx::ZipBuilder;

TEST(PatchEntryTarget, every_channel_folder_lands_in_the_local_one_and_nothing_leaves_the_library) {
  struct Case {
    std::string name;
    std::string channel;
    std::optional<std::string> target;  // generic form below the library root
  };
  // The second field is the local channel and decides the folder written: `pte` in the archive
  // with channel `live` gives `LIVE`, and the root's spelling is normalised for the library but
  // kept for the launcher. Dot segments are resolved before the check, so `LIVE/sub/../a.txt`
  // stays valid while `LIVE/../../x.dll` ends outside both folders and has no target. The name
  // with a NUL is built with its length, 24, because a plain literal would stop at the NUL and
  // test a different name.
  const Case cases[] = {
      {"QHV Library/pte/paks/a.vpk", "LIVE", "QHV Library/LIVE/paks/a.vpk"},
      {"QHV Library/pte/paks/a.vpk", "live", "QHV Library/LIVE/paks/a.vpk"},
      {"qhv library/LIVE/a.txt", "PTE", "QHV Library/PTE/a.txt"},
      {"qhv launcher/app/x.dll", "LIVE", "qhv launcher/app/x.dll"},
      {"QHV Library/x.txt", "LIVE", "QHV Library/x.txt"},
      {"QHV Library/LIVE/sub/../a.txt", "LIVE", "QHV Library/LIVE/a.txt"},
      // The launcher's own folders are no player data.
      {"QHV Launcher/platform/logs/a.txt", "LIVE", "QHV Launcher/platform/logs/a.txt"},
      {"QHV Library/LIVE/", "LIVE", std::nullopt},
      {"docs/readme.txt", "LIVE", std::nullopt},
      {"QHV Library/../../evil.dll", "LIVE", std::nullopt},
      {"QHV Library/../evil.dll", "LIVE", std::nullopt},
      {"QHV Library/LIVE/../../x.dll", "LIVE", std::nullopt},
      {"QHV Library/LIVE/../../../x.dll", "LIVE", std::nullopt},
      {"/QHV Library/LIVE/a.txt", "LIVE", std::nullopt},
      {"QHV Library/LIVE/C:/a.txt", "LIVE", std::nullopt},
      {"QHV Library/LIVE/a.txt:stream", "LIVE", std::nullopt},
      {std::string("QHV Library/LIVE/a\0b.txt", 24), "LIVE", std::nullopt},
      {"QHV Library/LIVE/platform/cfg/user/a.cfg", "LIVE", std::nullopt},
      {"QHV Library/PTE/Platform/Screenshots/s.jpg", "LIVE", std::nullopt},
      {"QHV Library/LIVE/paks/platform/logs.txt", "LIVE", std::nullopt},
  };
  for (const Case& c : cases) {
    auto target = patch_entry_target(c.name, c.channel, LauncherEntries::Write);
    if (c.target) {
      ASSERT_TRUE(target.has_value()) << c.name;
      EXPECT_EQ(target->generic_string(), *c.target) << c.name;
    } else {
      EXPECT_FALSE(target.has_value()) << c.name << " -> " << (target ? target->generic_string() : "");
    }
  }
}

// With `Leave`, launcher entries are refused whatever the case of their folder name, while library
// entries are still mapped from the archive's channel to the local one.
TEST(PatchEntryTarget, left_out_launcher_entries_have_no_target_and_game_entries_keep_theirs) {
  EXPECT_FALSE(patch_entry_target("QHV Launcher/app/x.dll", "LIVE", LauncherEntries::Leave));
  EXPECT_FALSE(patch_entry_target("qhv launcher/app/x.dll", "LIVE", LauncherEntries::Leave));
  auto game = patch_entry_target("QHV Library/PTE/a.vpk", "LIVE", LauncherEntries::Leave);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->generic_string(), "QHV Library/LIVE/a.vpk");
}

// Zero elapsed time gives 0 rather than a division by zero. 1000 bytes in 3 s is 333.3, cut to
// 333. The largest count over 1 ns would need a factor of 10^9 beyond 64 bits, so the result stays
// at the maximum.
TEST(PatchSpeed, bytes_over_seconds_truncated_and_saturating) {
  EXPECT_EQ(offline::bytes_per_second(1000, 0s), 0u);
  EXPECT_EQ(offline::bytes_per_second(1000, 2s), 500u);
  EXPECT_EQ(offline::bytes_per_second(1000, 3s), 333u);
  EXPECT_EQ(offline::bytes_per_second(UINT64_MAX, 1ns), UINT64_MAX);
}

class PatchExtract : public PatchTest {
 protected:
  // The package folder has to exist before a test writes its archive there with `ZipBuilder`.
  PatchExtract() { fs::create_directories(package().parent_path()); }

  // The one-hour tick period keeps timed progress events out of the way, so tests see just the
  // fixed ones; a test of ticks sets its own period. The token is taken as it is at the call, so a
  // test may cancel it beforehand.
  offline::PatchExtraction extraction() {
    return {.events = sink,
            .job_id = "job-1",
            .package = package(),
            .library_root = root(),
            .channel_folder_name = "LIVE",
            .game_dir = game_dir(),
            .launcher_entries = LauncherEntries::Write,
            .token = token,
            .tick_period = 1h,
            .pool = rt.blocking_executor(),
            .after_chunk = {}};
  }
};

// Only two of the five entries count: the player's configuration, the `docs` file and the bare
// folder have no target. That gives `file_count` 2 and `bytes_total` 10 + 10 = 20.
TEST_F(PatchExtract, small_entries_send_only_the_start_and_the_verification_status) {
  ZipBuilder()
      .add("QHV Library/LIVE/a.txt", "0123456789")
      .add("QHV Library/LIVE/platform/cfg/user/b.cfg", "player data, left alone")
      .add("docs/x.txt", "not written")
      .add_dir("QHV Library/LIVE/sub/")
      .add("QHV Launcher/b.txt", "abcdefghij")
      .write(package());
  ASSERT_TRUE(offline::extract_library_entries(extraction()).has_value());
  const auto events = progress();
  ASSERT_EQ(events.size(), 2u);
  // Comparing `ordered_json` values also compares the order of the keys, so this pins the
  // serialised layout of the event as well as its values.
  EXPECT_EQ(events[0], nlohmann::ordered_json::parse(R"({"job_id":"job-1","phase":{"phase":"downloading"},
      "file_index":0,"file_count":2,"bytes_done":0,"bytes_total":20,"current_file":"","speed_bps":0,
      "eta_seconds":0})"));
  EXPECT_EQ(events[1]["current_file"], "校验补丁包结果 …");
  EXPECT_EQ(events[1]["bytes_done"], 0);
  EXPECT_EQ(events[1]["bytes_total"], 0);
  EXPECT_FALSE(fs::exists(package()));
  // `tree` lists regular files only, so it would show a package left in the temporary folder, or a
  // skipped entry that was written, but not an empty folder.
  EXPECT_THAT(tree(root()), ::testing::ElementsAre("QHV Launcher/b.txt", "QHV Library/LIVE/a.txt"));
}

TEST_F(PatchExtract, ticks_name_the_file_and_count_the_files_done_before_it) {
  const std::string big = zipfx::sample_content(300000, 3);
  ZipBuilder().add("QHV Library/PTE/one.txt", "1").add("QHV Library/PTE/big.bin", big).write(package());
  auto x = extraction();
  // A zero period makes a tick due at every chunk instead of once an hour.
  x.tick_period = 0ms;
  ASSERT_TRUE(offline::extract_library_entries(x).has_value());
  std::uint64_t last = 0;
  std::size_t big_ticks = 0;
  for (const auto& p : progress()) {
    // Skips the start event, the verification status and any tick for `one.txt`.
    if (p["current_file"] != "QHV Library/LIVE/big.bin") continue;
    ++big_ticks;
    EXPECT_EQ(p["file_index"], 1);
    EXPECT_EQ(p["file_count"], 2);
    // Totals cover the whole package: 300,000 bytes plus the single byte of `one.txt`, so 300,001.
    // `bytes_done` also carries that first byte, which is why the last tick for the big file must
    // reach the same number.
    EXPECT_EQ(p["bytes_total"], big.size() + 1);
    EXPECT_GT(p["bytes_done"].get<std::uint64_t>(), last);
    last = p["bytes_done"];
  }
  // 300,000 bytes make four full 64 KiB pieces and a shorter fifth, so four is a lower bound that
  // leaves room for one piece without its own tick.
  EXPECT_GE(big_ticks, 4u);  // one per 64 KiB piece
  EXPECT_EQ(last, big.size() + 1);
  EXPECT_EQ(read_text(game_dir() / "big.bin"), big);
}

// Entries are not rolled back as a group: `good.txt`, which comes before the damaged entry, stays
// on disk, and the package is kept.
TEST_F(PatchExtract, a_damaged_entry_is_an_io_error_that_leaves_the_package_and_the_files_written) {
  zipfx::ZipFixtureEntry bad;
  bad.name = "QHV Library/LIVE/bad.txt";
  bad.data = "content whose recorded crc is wrong";
  bad.crc = 1234;
  ZipBuilder().add("QHV Library/LIVE/good.txt", "fine").add(bad).write(package());
  auto r = offline::extract_library_entries(extraction());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(fs::exists(package()));
  EXPECT_EQ(read_text(game_dir() / "good.txt"), "fine");
}

// The old file must survive although several chunks of the new content are read before the
// checksum can be compared, so the new bytes may not go straight into the installed file.
TEST_F(PatchExtract, a_damaged_entry_over_an_installed_file_leaves_its_old_bytes_and_nothing_beside_it) {
  put_file(game_dir() / "bad.txt", "the installed version");
  zipfx::ZipFixtureEntry bad;
  bad.name = "QHV Library/LIVE/bad.txt";
  bad.data = zipfx::sample_content(3 * 65'536, 5);  // torn after its first chunks were written
  bad.crc = 1234;
  ZipBuilder().add(bad).write(package());
  auto r = offline::extract_library_entries(extraction());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
  EXPECT_EQ(read_text(game_dir() / "bad.txt"), "the installed version");
  std::vector<std::string> names;
  // Lists the folder itself so that a leftover partial file under any name is caught.
  for (const auto& e : fs::directory_iterator(game_dir())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"bad.txt"});
}

TEST_F(PatchExtract, a_damaged_end_record_gives_the_end_record_text) {
  const std::string zip = ZipBuilder().add("QHV Library/LIVE/a.txt", "x").build();
  // The end record is the last structure of a zip and at least 22 bytes long, so dropping 8 bytes
  // tears it while the entry data before it stays whole.
  put_file(package(), zip.substr(0, zip.size() - 8));
  auto r = offline::extract_library_entries(extraction());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::InvalidPath);
  EXPECT_THAT(r.error().display(), ::testing::HasSubstr("EOCD"));
  EXPECT_TRUE(fs::exists(package()));
  // The archive is rejected before anything is extracted, so not even the library folder is
  // created.
  EXPECT_FALSE(fs::exists(root() / "QHV Library"));
}

TEST_F(PatchExtract, a_cancel_before_an_entry_writes_nothing_and_keeps_the_package) {
  ZipBuilder().add("QHV Library/LIVE/a.txt", "x").write(package());
  // Cancelled before `extraction()` is called, so the run starts with a cancelled token and must
  // stop before its first entry.
  token.cancel();
  auto r = offline::extract_library_entries(extraction());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_TRUE(fs::exists(package()));
  EXPECT_FALSE(fs::exists(game_dir() / "a.txt"));
}

}  // namespace
}  // namespace qhv::test
