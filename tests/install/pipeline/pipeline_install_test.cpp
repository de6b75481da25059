// Install, update and repair runs end to end against a loopback mirror.
#include <algorithm>
#include <atomic>

#include "install/pipeline/game_path.h"
#include "install/pipeline/pipeline.h"
#include "state/job_control.h"
#include "pipeline_fixture.h"
#include "platform/side_file.h"

namespace qhv::test {
namespace {

using install::InstallMode;

// Eight manifest entries, each standing for one selection or download rule: backslashes in a path,
// no digest, a wanted and an unwanted language, an optional file, player data, and a file served
// in parts. With the settings these tests use, five are selected: qvgame.exe, core.pak,
// readme.txt, cn.pak and split.bin. Changing an entry shifts the counts and byte totals that the
// tests below spell out.
const std::vector<ServedFile> kChannel = {
    {.path = "qvgame.exe", .content = std::string(5000, 'x')},
    {.path = "paks\\Win64\\core.pak", .content = LoopbackServer::pattern(70000)},
    {.path = "docs/readme.txt", .content = "no digest for this one", .checksum = false},
    {.path = "loc/cn.pak", .content = "chinese text", .language = "SChinese"},
    {.path = "loc/en.pak", .content = "english text", .language = "english"},
    {.path = "hd/tex.pak", .content = "high resolution", .optional = true},
    {.path = "platform/cfg/user/settings.cfg", .content = "server copy of the player's settings"},
    {.path = "big/split.bin", .parts = {"part zero ", "part one ", "part two"}},
};

// What the installed channel must hold (split files joined).
void fill_split_content(std::vector<ServedFile>& files) {
  // Entries with parts start without content of their own, so the joined parts become the content
  // that a test expects on disk. For big/split.bin that is "part zero part one part two", 27
  // bytes. Entries without parts keep what they have.
  for (auto& f : files) {
    if (!f.parts.empty()) {
      f.content.clear();
      for (auto& p : f.parts) f.content += p;
    }
  }
}

// Works on a copy, because kChannel is const and each test publishes its own list.
std::vector<ServedFile> channel_files() {
  auto files = kChannel;
  fill_split_content(files);
  return files;
}

// Walks the whole fresh install: phases, files on disk, requests at the mirror, log lines and the
// saved record. Both disk and request counts are checked, since a file that was fetched and then
// thrown away would leave the disk looking right.
TEST_F(PipelineTest, fresh_install_downloads_the_selection_verifies_and_records_the_channel) {
  auto files = channel_files();
  publish(files);
  // The player's own settings file is there already and must survive the install.
  write_file(game_dir() / "platform/cfg/user/settings.cfg", "mine");

  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  EXPECT_EQ(phases(id), (std::vector<std::string>{"preparing", "fetching_manifest", "scanning", "downloading",
                                                  "verifying", "complete"}));

  for (const auto& f : files) {
    // The manifest path goes through join_game_path because core.pak is listed with backslashes
    // and still has to land in nested folders.
    const fs::path on_disk = install::join_game_path(game_dir(), f.path);
    // Player data is left out of both branches below: settings.cfg does exist on disk, but with
    // the player's bytes, so it gets its own check after the loop.
    const bool wanted = f.path != "loc/en.pak" && f.path != "hd/tex.pak" && !f.path.starts_with("platform/");
    if (wanted) {
      EXPECT_EQ(read_text(on_disk), f.content) << f.path;
    } else if (!f.path.starts_with("platform/")) {
      EXPECT_FALSE(fs::exists(on_disk)) << f.path;
    }
  }
  EXPECT_EQ(read_text(game_dir() / "platform/cfg/user/settings.cfg"), "mine");
  // The server's copy is not even requested, which shows that the entry is dropped at selection
  // and not merely kept from overwriting.
  EXPECT_EQ(mirror.request_count(url_path("platform/cfg/user/settings.cfg")), 0u);
  EXPECT_EQ(mirror.request_count(url_path("hd/tex.pak")), 0u);
  // The request uses forward slashes although the manifest entry has backslashes, and one request
  // is enough for the file.
  EXPECT_EQ(mirror.request_count(url_path("paks/Win64/core.pak")), 1u);
  EXPECT_FALSE(has_temp_folder(game_dir()));

  EXPECT_TRUE(logged(id, "开始安装频道 LIVE"));
  // The manifest line counts all 8 entries, while the scan line below counts the 5 left after
  // settings.cfg, en.pak and tex.pak are dropped.
  EXPECT_TRUE(logged(id, "manifest 共 8 个文件，版本: 1.0.0-live"));
  EXPECT_TRUE(logged(id, "校验完成: 跳过已下载 0 个 / 待下载 5 个 / 总 5 个"));
  EXPECT_TRUE(logged(id, "未配置数据面板地址，下载将复用镜像源域名"));
  EXPECT_EQ(log_lines(id).back(), "安装完成 ✓");

  const LauncherSettings s = settings();
  ASSERT_TRUE(s.channels.contains("LIVE"));
  EXPECT_TRUE(s.channels.at("LIVE").installed);
  EXPECT_EQ(s.channels.at("LIVE").version, "1.0.0-live");
  EXPECT_EQ(s.selected_channel, "LIVE");
  // The checks above read the settings through the fixture; this one reads settings.json itself,
  // so the record must have reached the disk.
  EXPECT_NE(read_text(config.path() / "settings.json").find("1.0.0-live"), std::string::npos);
}

// Looks only at the counters in progress events. How many ticks arrive depends on timing, so the
// test limits their values and asks for at least one of each kind.
TEST_F(PipelineTest, scan_and_download_ticks_carry_their_counters) {
  publish(channel_files());
  const std::string id = run_job(InstallMode::OnlineInstall);
  std::uint64_t last_bytes = 0;
  int scan_ticks = 0;
  int download_ticks = 0;
  for (auto& e : events_of(id, "install://progress")) {
    const std::string phase = e.payload["phase"]["phase"];
    // Events that only announce a phase carry zero counters, so a file count of 0 marks an event
    // that did not come from the ticker with real totals.
    if (phase == "scanning" && e.payload["file_count"] != 0) {
      ++scan_ticks;
      EXPECT_EQ(e.payload["file_count"], 5);
      EXPECT_LE(e.payload["file_index"], 5);
    }
    if (phase != "downloading" || e.payload["file_count"] == 0) continue;
    ++download_ticks;
    const std::uint64_t bytes = e.payload["bytes_done"];
    // The byte counter may stand still between two ticks but must not fall back.
    EXPECT_GE(bytes, last_bytes);
    last_bytes = bytes;
    // The five selected files in manifest order, 75061 bytes together: qvgame.exe 5000, core.pak
    // 70000, readme.txt 22, cn.pak 12 and the joined split.bin 27. Unselected files must not add
    // to the total.
    EXPECT_EQ(e.payload["bytes_total"], 5000 + 70000 + 22 + 12 + 27);
  }
  // Each ticker sends its first tick at once.
  EXPECT_GE(scan_ticks, 1);
  EXPECT_GE(download_ticks, 1);
}

// Repair compares the folder with the manifest, so the test first needs a complete install to
// damage.
TEST_F(PipelineTest, repair_downloads_exactly_the_damaged_and_missing_files) {
  auto files = channel_files();
  publish(files);
  ASSERT_EQ(final_event(run_job(InstallMode::OnlineInstall))["phase"], "complete");
  // The mirror keeps counting across jobs; this baseline separates the repair's requests from
  // those of the install.
  const std::size_t before = file_requests(mirror);

  write_file(game_dir() / "paks/Win64/core.pak", "damaged");
  fs::remove(game_dir() / "big/split.bin");
  // A file without a digest is kept whatever it holds.
  write_file(game_dir() / "docs/readme.txt", "edited");

  const std::string id = run_job(InstallMode::Repair);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  // Kept are qvgame.exe, cn.pak and the edited readme.txt, which has no digest to fail. To be
  // fetched are the damaged core.pak and the missing split.bin.
  EXPECT_TRUE(logged(id, "校验完成: 跳过已下载 3 个 / 待下载 2 个 / 总 5 个"));
  // core.pak once more, and the three parts of split.bin.
  EXPECT_EQ(file_requests(mirror) - before, 4u);
  // One request from the install and one from the repair.
  EXPECT_EQ(mirror.request_count(url_path("paks/Win64/core.pak")), 2u);
  EXPECT_EQ(read_text(game_dir() / "paks/Win64/core.pak"), files[1].content);
  EXPECT_EQ(read_text(game_dir() / "big/split.bin"), "part zero part one part two");
  EXPECT_EQ(read_text(game_dir() / "docs/readme.txt"), "edited");
}

// The install comes first so that the repair finds all five files intact. Any other number in its
// scan line would then mean that a side file was counted.
TEST_F(PipelineTest, the_scan_removes_side_files_an_earlier_job_left_and_counts_only_the_manifests_files) {
  auto files = channel_files();
  publish(files);
  ASSERT_EQ(final_event(run_job(InstallMode::OnlineInstall))["phase"], "complete");
  // What a killed job leaves: side files beside their targets, at any depth.
  const fs::path top = *platform::side_file_for(game_dir() / "qvgame.exe");
  // One side file sits in the top folder and one two levels down, so the clean-up has to walk the
  // tree and not just the root.
  const fs::path deep = *platform::side_file_for(game_dir() / "paks/Win64/core.pak");
  write_file(top, "torn");
  write_file(deep, "torn");
  // This name has the look of a side file, but it was not made by side_file_for and belongs to no
  // job, so the scan must leave it alone.
  write_file(game_dir() / ".core.pak.notmine.qhv-part", "someone else's");

  const std::string id = run_job(InstallMode::Repair);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  EXPECT_TRUE(logged(id, "校验完成: 跳过已下载 5 个 / 待下载 0 个 / 总 5 个"));
  EXPECT_FALSE(fs::exists(top));
  EXPECT_FALSE(fs::exists(deep));
  EXPECT_EQ(read_text(game_dir() / ".core.pak.notmine.qhv-part"), "someone else's");
}

// Covers the short way out of a run: the files are all good, so only the install record has to be
// written again.
TEST_F(PipelineTest, nothing_to_download_records_the_version_but_keeps_the_selected_channel) {
  auto files = channel_files();
  publish(files);
  ASSERT_EQ(final_event(run_job(InstallMode::OnlineInstall))["phase"], "complete");
  // Forgets the install while its files stay on disk, so whatever the settings hold afterwards was
  // written by the repair.
  change_settings([](LauncherSettings& s) {
    s.selected_channel.clear();
    s.channels.clear();
  });
  const std::size_t before = file_requests(mirror);

  const std::string id = run_job(InstallMode::Repair);
  // With an empty download list the run goes from scanning straight to complete, without a
  // downloading or verifying phase.
  EXPECT_EQ(phases(id), (std::vector<std::string>{"preparing", "fetching_manifest", "scanning", "complete"}));
  EXPECT_TRUE(logged(id, "无文件需要下载，安装完成"));
  EXPECT_EQ(file_requests(mirror), before);
  const LauncherSettings s = settings();
  // A run that downloads selects its channel, as the fresh install test shows. This one records
  // version and installed state but leaves the cleared selection empty.
  EXPECT_EQ(s.selected_channel, "");
  EXPECT_TRUE(s.channels.at("LIVE").installed);
  EXPECT_EQ(s.channels.at("LIVE").version, "1.0.0-live");
}

TEST_F(PipelineTest, update_with_the_installed_version_current_touches_nothing) {
  publish(channel_files());
  // The settings remember an older version, but build.txt in the folder has the current one.
  change_settings([](LauncherSettings& s) { s.channels["LIVE"] = PerChannelState{true, "0.9.0-live", "", {}}; });
  // The text begins with a UTF-8 byte order mark, carries a prefix and ends in a newline, yet has
  // to count as equal to the published 1.0.0-live.
  write_file(game_dir() / "build.txt", "\xEF\xBB\xBFQHV-v1.0.0\n");

  const std::string id = run_job(InstallMode::Update);
  // Equal versions end the run before the scan. The game files are missing from the folder here,
  // and the update neither notices nor fetches them; that is left to repair.
  EXPECT_EQ(phases(id), (std::vector<std::string>{"preparing", "fetching_manifest", "complete"}));
  EXPECT_TRUE(logged(id, "本地版本与远端一致，无需更新"));
  EXPECT_EQ(file_requests(mirror), 0u);
  EXPECT_EQ(settings().channels.at("LIVE").version, "0.9.0-live");  // settings unchanged
}

TEST_F(PipelineTest, update_with_an_older_version_checks_every_file) {
  publish(channel_files());
  // The recorded version differs from the published 1.0.0-live only in the case of one letter.
  // That is enough to count as different, so the update checks all five files and then records the
  // published spelling.
  change_settings([](LauncherSettings& s) { s.channels["LIVE"] = PerChannelState{true, "1.0.0-Live", "", {}}; });
  const std::string id = run_job(InstallMode::Update);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  EXPECT_TRUE(logged(id, "校验完成: 跳过已下载 0 个 / 待下载 5 个 / 总 5 个"));
  EXPECT_EQ(settings().channels.at("LIVE").version, "1.0.0-live");
}

TEST_F(PipelineTest, downloads_go_to_the_dashboards_download_domain) {
  // The local variable hides the fixture's method of the same name, so the call needs this->; a
  // bare cdn would name the variable being initialised.
  LoopbackServer& cdn = this->cdn();
  publish(channel_files(), "1.0.0-live", &cdn);
  Route dash;
  // The domain is padded with spaces on purpose. The log line expected below shows it trimmed
  // before the download address is built.
  dash.body = nlohmann::json({{"code", "0000"}, {"data", {{"download_domain", "  " + mirror_domain(cdn) + " "}}}}).dump();
  mirror.route("/dash", dash);
  change_settings([&](LauncherSettings& s) { s.dashboard_api_url = mirror.url("/dash"); });

  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  EXPECT_TRUE(logged(id, "下载源 (download_domain=https://" + mirror_domain(cdn) + "/launcher/live_game)"));
  // Fetching checksums.json does not count as a file request, as the update test with zero
  // requests shows, so the single one here is the dashboard's.
  EXPECT_EQ(file_requests(mirror), 1u);  // the dashboard only
  EXPECT_EQ(cdn.request_count(url_path("qvgame.exe")), 1u);
}

TEST_F(PipelineTest, a_failing_dashboard_falls_back_to_the_mirror) {
  publish(channel_files());
  // No route exists for this path, so the dashboard answers 404. For an install that costs only
  // the download domain and the run goes on; an update that uses patches fails on the same answer.
  change_settings([&](LauncherSettings& s) { s.dashboard_api_url = mirror.url("/missing-dashboard"); });
  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  EXPECT_TRUE(logged(id, "拉取数据面板失败 (网络错误: 数据面板返回 HTTP 404)，下载将复用镜像源域名"));
  EXPECT_EQ(mirror.request_count(url_path("qvgame.exe")), 1u);
}

// A file whose digest is listed may come from a plain-http CDN; one without a digest, or the
// digest list itself, only over https.
TEST_F(PipelineTest, only_digest_checked_files_follow_a_redirect_to_plain_http) {
  publish({{.path = "checked.bin", .content = "checked bytes"},
           {.path = "unchecked.bin", .content = "unchecked bytes", .checksum = false}});
  // The plain-http server holds the right bytes for both files, so a refusal can only come from
  // the scheme and not from a missing or wrong file.
  serve(plain(), "live_game", "checked.bin", "checked bytes");
  serve(plain(), "live_game", "unchecked.bin", "unchecked bytes");
  Route to_plain{.statuses = {302}, .location = plain().url(url_path("checked.bin"))};
  mirror.route(url_path("checked.bin"), to_plain);

  const std::string followed = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(followed)["phase"], "complete");
  EXPECT_EQ(read_text(game_dir() / "checked.bin"), "checked bytes");
  EXPECT_EQ(plain().request_count(url_path("checked.bin")), 1u);

  // Empties the folder so that the second install has to download both files again. Only the
  // redirect for unchecked.bin is new, so that file decides the different result.
  fs::remove_all(game_dir());
  to_plain.location = plain().url(url_path("unchecked.bin"));
  mirror.route(url_path("unchecked.bin"), to_plain);
  const std::string refused = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(refused)["phase"], "failed");
  // Zero requests means the redirect is refused before the plain-http server is contacted, not
  // after its answer has been read.
  EXPECT_EQ(plain().request_count(url_path("unchecked.bin")), 0u);
}

TEST_F(PipelineTest, the_digest_list_is_not_taken_from_plain_http) {
  nlohmann::json manifest = publish({{.path = "qvgame.exe", .content = "game"}});
  Route list;
  // The plain-http server offers the very manifest that was published, so the run cannot fail
  // because of its content.
  list.body = manifest.dump();
  plain().route(url_path("checksums.json"), list);
  Route to_plain{.statuses = {302}, .location = plain().url(url_path("checksums.json"))};
  mirror.route(url_path("checksums.json"), to_plain);

  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id)["phase"], "failed");
  EXPECT_EQ(plain().requests().size(), 0u);
  EXPECT_FALSE(settings().channels.contains("LIVE"));
}

TEST_F(PipelineTest, a_download_that_does_not_match_its_digest_fails_verification) {
  publish({{.path = "qvgame.exe", .content = "the real game"}});
  // Replaces the served bytes after publish has put the digest of "the real game" into the
  // manifest, so the download itself succeeds and only the digest check can fail.
  serve(mirror, "live_game", "qvgame.exe", "something else");
  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id), (nlohmann::ordered_json{{"phase", "failed"}, {"reason", "校验失败: qvgame.exe"}}));
  // The prefix appears twice: once from the log line and once from the error text it quotes. The
  // reason in the final event holds it once.
  EXPECT_TRUE(logged(id, "校验失败: 校验失败: qvgame.exe"));
  EXPECT_FALSE(settings().channels.contains("LIVE"));
}

// A downloaded or joined file whose digest is not its record's never replaces the file that
// was there: the job fails its verification as before, the old bytes stay.
TEST_F(PipelineTest, a_file_that_fails_its_digest_never_replaces_the_old_one) {
  struct Case {
    const char* name;
    bool split;
  };
  int n = 0;
  // A file fetched whole and one joined from parts must both be checked before they take the
  // target's place.
  for (const Case& c : {Case{"whole", false}, Case{"joined", true}}) {
    SCOPED_TRACE(c.name);
    // Each round has its own channel and manifest folder, D0 with d0 and then D1 with d1, so
    // nothing from the first round reaches the second. The increment sits in the second line so
    // that both names get the same number.
    const std::string channel = "D" + std::to_string(n);
    const std::string dir = "d" + std::to_string(n++);
    nlohmann::json manifest =
        c.split ? publish({{.path = "f.bin", .parts = {"first half, ", "second half"}}}, "1.0.0-live", nullptr, dir, false)
                : publish({{.path = "f.bin", .content = "the real game"}}, "1.0.0-live", nullptr, dir, false);
    // The mirror keeps serving the published bytes; only the record's digest changes. The old file
    // does not match it either, so the scan cannot keep that file and the job has to download.
    manifest["files"][0]["checksum"] = sha256_of("what the record promised");
    Route m;
    m.body = manifest.dump();
    mirror.route(url_path("checksums.json", dir), m);
    write_file(game_dir(channel) / "f.bin", "the old game");

    const std::string id = run_job(InstallMode::OnlineInstall, channel);
    EXPECT_EQ(final_event(id), (nlohmann::ordered_json{{"phase", "failed"}, {"reason", "校验失败: f.bin"}}));
    EXPECT_TRUE(logged(id, "校验失败: 校验失败: f.bin"));
    EXPECT_EQ(read_text(game_dir(channel) / "f.bin"), "the old game");
    // The rejected download must not stay behind as a side file either.
    EXPECT_TRUE(side_files_in(game_dir(channel)).empty());
  }
}

TEST_F(PipelineTest, a_file_changed_on_disk_before_verification_is_read_again) {
  publish({{.path = "qvgame.exe", .content = "the real game"}});
  // Hold the job at the start of verification and change the downloaded file meanwhile.
  std::atomic<bool> held{false};
  // The watcher runs on the thread that emits the event, so the pause is set before the job can go
  // past its "verifying" announcement. It takes the job id from the event because start may not
  // have returned yet.
  sink->watch([&](const RecordedEvent& e) {
    if (e.name == "install://progress" && e.payload["phase"]["phase"] == "verifying") {
      held = set_job_paused(*state.jobs, e.payload["job_id"].get<std::string>(), true);
    }
  });
  auto id = start(InstallMode::OnlineInstall);
  ASSERT_TRUE(id);
  // Writing earlier could hit the file while it is still being downloaded, so the test waits until
  // the pause is in place.
  ASSERT_TRUE(eventually([&] { return held.load(); }));
  write_file(game_dir() / "qvgame.exe", "the real game, patched by someone else");
  ASSERT_TRUE(set_job_paused(*state.jobs, *id, false));
  ASSERT_TRUE(wait_until_ended(*id));
  EXPECT_EQ(final_event(*id)["reason"], "校验失败: qvgame.exe");
}

TEST_F(PipelineTest, manifest_failures_end_the_run_as_failed) {
  Route broken;
  broken.statuses = {500};
  // Serves the error at the manifest's own address, so the run fails before it knows of any file
  // and the scanning phase never appears.
  mirror.route("/launcher/live_game/checksums.json", broken);
  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(phases(id), (std::vector<std::string>{"preparing", "fetching_manifest", "failed"}));
  EXPECT_EQ(final_event(id)["reason"], "网络错误: checksums.json 返回 HTTP 500");
  EXPECT_TRUE(fs::is_directory(game_dir()));  // the folder made before the failure stays
}

}  // namespace
}  // namespace qhv::test
