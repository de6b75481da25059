// The patch step against a loopback dashboard and package host.
#include <gmock/gmock.h>

#include "patch_fixture.h"
#include "platform/side_file.h"

namespace qhv::test {
namespace {

// The side files in the folder of the package: the body of a download still under way.
std::size_t side_files_beside(const fs::path& file) {
  std::size_t n = 0;
  // With an error code, a folder that cannot be opened yields an empty range, so polling before
  // the folder exists counts 0 and does not throw.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(file.parent_path(), ec)) {
    if (platform::is_side_file_name(e.path().filename().string())) ++n;
  }
  return n;
}


using install::PatchOutcome;
using zipfx::ZipBuilder;
using zipfx::ZipFixtureEntry;

const std::string kGame = "game data of the new version";
const std::string kTool = "launcher helper";

// A package for some other channel folder, with a launcher file and a file outside the
// library folders.
std::string standard_package() {
  // The entry says PTE while the tests patch LIVE, so a file found under LIVE has had its channel
  // folder rewritten on the way.
  return ZipBuilder()
      .add("QHV Library/PTE/paks/a.vpk", kGame)
      .add("QHV Launcher/tools/helper.dll", kTool)
      .add("docs/readme.txt", "not for the library")
      .build();
}

class PatchApply : public PatchTest {
 protected:
  // The starting manifest lists just the game file that the standard package brings. A test
  // needing other contents calls expect_files again.
  PatchApply() { expect_files({{"paks/a.vpk", kGame}}); }

  // A failed ASSERT leaves only this helper; the calling test runs on.
  void expect_error(const Result<PatchOutcome>& r, ErrorKind kind, const std::string& display) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), kind);
    EXPECT_EQ(r.error().display(), display);
  }
  // The address is built from both versions, source first, so it fits only a patch from 1.0 to
  // 1.1.
  std::size_t package_requests() const { return server.request_count("/p/1.0-1.1.zip"); }
};

TEST_F(PatchApply, a_package_brings_the_files_and_the_version) {
  publish({{}}, standard_package());
  tick_period = std::chrono::hours(1);  // no timed progress in between
  auto r = apply();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, PatchOutcome::applied("1.1"));
  EXPECT_EQ(read_text(game_dir() / "paks" / "a.vpk"), kGame);
  EXPECT_EQ(read_text(root() / "QHV Launcher" / "tools" / "helper.dll"), kTool);
  // The package file goes after a successful patch, but the temporary folder that held it stays.
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_TRUE(fs::is_directory(root() / ".cn-launcher-tmp"));
  // The list has to match in full, so it also shows that docs/readme.txt was not written and that
  // no PTE folder appeared.
  EXPECT_THAT(tree(root()), ::testing::ElementsAre("QHV Launcher/tools/helper.dll", "QHV Library/LIVE/paks/a.vpk"));
  EXPECT_THAT(statuses(), ::testing::ElementsAre("拉取补丁元数据 …", "校验补丁包结果 …"));
  // The final check of the files is reported under the "downloading" phase as well; only the
  // status text tells the steps apart.
  for (const auto& p : progress()) EXPECT_EQ(p["phase"]["phase"], "downloading") << p.dump();
}

// Versions the step does not try, before any request and without any event.
TEST_F(PatchApply, versions_it_cannot_use_are_not_applicable_without_a_request) {
  publish({{}}, standard_package());
  // Three kinds of pair: one side empty, both sides equal, and a side with characters or dots that
  // could not stand in a file name or address. Each is an ordinary "not applicable", not an error.
  const std::pair<std::string, std::string> cases[] = {
      {"", "1.1"},          {"1.0", ""},           {"1.1", "1.1"},      {"../../x", "1.1"},
      {"1.0", "1.1/../../x"}, {"1.0", ".."},        {".", "1.1"},        {"1.0 beta", "1.1"},
      {"1.0", "1.1\\x"},    {"1.0", "1.1:stream"}, {"版本1", "1.1"},
  };
  for (const auto& [local, remote] : cases) {
    auto r = apply(request(local, remote));
    ASSERT_TRUE(r.has_value()) << local << " -> " << remote;
    EXPECT_EQ(*r, PatchOutcome::not_applicable()) << local << " -> " << remote;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(sink->events().empty());
  EXPECT_FALSE(fs::exists(root() / ".cn-launcher-tmp"));
}

TEST_F(PatchApply, the_version_texts_that_may_name_a_package) {
  // "..." passes although "." and ".." do not: only those two have a meaning as path components.
  for (std::string_view ok : {"1.0", "v2.10.3-live_build+7", "A", "..."}) {
    EXPECT_TRUE(offline::is_safe_version_text(ok)) << ok;
  }
  for (std::string_view bad : {"", ".", "..", "1/2", "1\\2", "a b", "1:2", "1.0\n", "é"}) {
    EXPECT_FALSE(offline::is_safe_version_text(bad)) << bad;
  }
}

TEST_F(PatchApply, the_first_exact_match_with_an_address_is_chosen) {
  // Read top down, the first row matches but has no address, the next two differ by a suffix, and
  // "c" is the first that fits. "d" fits equally well but comes later, so list order decides.
  const std::vector<install::PatchEntry> list = {
      {"1.0", "1.1", "", "", 0},         // no address
      {"1.0", "1.1-LIVE", "a", "", 0},   // other target
      {"1.0-live", "1.1", "b", "", 0},   // other source
      {"1.0", "1.1", "c", "", 0},
      {"1.0", "1.1", "d", "", 0},
  };
  const install::PatchEntry* chosen = offline::select_patch(list, "1.0", "1.1");
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->url, "c");
  EXPECT_EQ(offline::select_patch(list, "1.0", "1.1-live"), nullptr);  // letter case counts
  EXPECT_EQ(offline::select_patch(list, "1.0", "1.2"), nullptr);
}

TEST_F(PatchApply, no_matching_entry_is_not_applicable_and_changes_nothing) {
  // Two entries that fail for different reasons: the first leads to another version, the second
  // has the right versions but no address. The dashboard is asked once and no package is fetched.
  publish({{.to = "1.1-LIVE"}, {.path = ""}}, standard_package());
  auto r = apply();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, PatchOutcome::not_applicable());
  EXPECT_EQ(server.request_count("/dashboard"), 1u);
  EXPECT_EQ(package_requests(), 0u);
  EXPECT_THAT(statuses(), ::testing::ElementsAre("拉取补丁元数据 …"));
}

TEST_F(PatchApply, without_a_library_folder_the_settings_error) {
  publish({{}}, standard_package());
  auto r = request();
  r.settings.library_root.clear();
  expect_error(apply(std::move(r)), ErrorKind::Settings, "设置错误: 尚未配置安装根目录");
  auto no_folder = request();
  // The second way to lack a place to write: library_root is set but the game folder is empty. It
  // gives the same error, and like the first it comes before any request.
  no_folder.game_dir.clear();
  expect_error(apply(std::move(no_folder)), ErrorKind::Settings, "设置错误: 尚未配置安装根目录");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(PatchApply, the_dashboard_request_carries_the_head_limit_and_its_errors_come_back_unchanged) {
  Route silent;
  silent.never_answer = true;
  server.route("/dashboard", silent);
  // Short, so the silent server is given up quickly. The 15s in the expected message is fixed text
  // and does not follow this value.
  head_timeout = 200ms;
  const std::string url = server.url("/dashboard");
  expect_error(apply(), ErrorKind::Http, "网络错误: GET " + url + ": 服务器无响应 (15s)");
  server.release();

  Route gone;
  // An HTTP error from the dashboard is returned as an error, not turned into "not applicable",
  // and the package is not asked for.
  gone.statuses = {404};
  server.route("/dashboard", gone);
  auto r = apply();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
  EXPECT_EQ(package_requests(), 0u);
}

// Each way the package can be unusable before the survey; no game file is written and the
// package file is not taken apart.
TEST_F(PatchApply, a_package_that_fails_its_checks_writes_no_game_file) {
  const std::string bytes = standard_package();
  // `listing` changes what the dashboard claims about the package and `route` what the server
  // sends for it. `package_left` says whether a file remains under the package's own name
  // afterwards.
  struct Case {
    std::string name;
    PatchListing listing;
    Route route;
    std::string display;  // with {} for the package address
    bool package_left = true;
  };
  Route missing;
  missing.statuses = {404};
  Route silent;
  silent.never_answer = true;
  Route longer;
  // Sends the real package and then 200000 more bytes in small pieces, so the listed size is
  // passed while the body is still arriving.
  longer.body = bytes + std::string(200000, 'x');
  longer.piece_size = 1024;
  // As long as a SHA-256 in hex, so the listing is well formed and only the comparison can fail.
  const std::string wrong(64, 'a');
  const Case cases[] = {
      {"404", {}, missing, "网络错误: {} HTTP 404", false},
      {"size differs", {.wrong_size = bytes.size() + 1}, {}, "校验失败: {}"},
      {"digest differs", {.wrong_checksum = wrong}, {}, "校验失败: {}"},
      // Stopped mid-body: nothing of it stays.
      {"body longer than its size", {}, longer, "校验失败: {}", false},
      // Last: the server holds it until released, and a release is for good.
      {"no head in time", {}, silent, "网络错误: GET {}: 服务器无响应 (15s)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty root; otherwise a package left by the case before would spoil
    // the check on what remains.
    fs::remove_all(root());
    fs::create_directories(root());
    // 3 s keeps the silent case short, while 20 s leaves the others room on a slow machine, so
    // that they fail for their own reason and not for a late head.
    head_timeout = c.route.never_answer ? 3s : 20s;
    publish({c.listing}, bytes);
    // publish already serves the package, and a case that keeps the default route must not replace
    // it. A route counts as its own once it has a body, other statuses or no answer.
    const bool own_route = !c.route.body.empty() || c.route.statuses != std::vector<int>{200} || c.route.never_answer;
    if (own_route) server.route("/p/1.0-1.1.zip", c.route);
    auto r = apply();
    ASSERT_FALSE(r.has_value());
    std::string display = c.display;
    // Each expected text has exactly one {}, two characters long. A text without it would make
    // replace throw.
    display.replace(display.find("{}"), 2, server.url("/p/1.0-1.1.zip"));
    EXPECT_EQ(r.error().display(), display);
    EXPECT_FALSE(fs::exists(root() / "QHV Library"));
    EXPECT_FALSE(fs::exists(root() / "QHV Launcher"));
    EXPECT_EQ(fs::exists(package()), c.package_left);
  }
  server.release();
}

TEST_F(PatchApply, a_cut_body_is_a_read_error) {
  const std::string bytes = standard_package() + std::string(100000, 'x');
  publish({{}}, bytes);
  Route cut;
  cut.body = bytes;
  // The connection closes halfway while the listed size is the full length. That is reported as a
  // network error, not as a size mismatch.
  cut.close_after = bytes.size() / 2;
  server.route("/p/1.0-1.1.zip", cut);
  auto r = apply();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
  EXPECT_THAT(r.error().display(), ::testing::StartsWith("网络错误: read body: "));
  EXPECT_FALSE(fs::exists(root() / "QHV Library"));
}

TEST_F(PatchApply, a_body_past_its_size_is_stopped_before_its_end) {
  const std::string bytes = standard_package();
  PatchListing listing;
  // The dashboard claims 1000 bytes while the route offers 64 MiB (64 << 20), so the very first
  // 4096-byte piece can already be too much.
  listing.wrong_size = 1000;
  publish({listing}, bytes);
  Route endless;
  endless.generated_size = 64u << 20;
  endless.piece_size = 4096;
  server.route("/p/1.0-1.1.zip", endless);
  auto r = apply();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Verification);
  EXPECT_FALSE(fs::exists(package()));
  // Both names are checked, since the body is collected in a side file and gets the package's own
  // name only later.
  EXPECT_EQ(side_files_beside(package()), 0u);
}

TEST_F(PatchApply, a_size_mismatch_names_the_address_the_size_and_the_length) {
  const std::string bytes = standard_package();
  publish({{.wrong_size = bytes.size() + 5}}, bytes);
  auto r = apply();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Verification);
  // The bare address, without the prefix that display() puts before it. For a size mismatch the
  // two digest fields hold byte counts as decimal text: listed first, received second.
  EXPECT_EQ(r.error().text(), server.url("/p/1.0-1.1.zip"));
  EXPECT_EQ(r.error().expected_digest(), std::to_string(bytes.size() + 5));
  EXPECT_EQ(r.error().actual_digest(), std::to_string(bytes.size()));
}

// The checksum is hex text, so letter case must not decide whether the digests are equal.
TEST_F(PatchApply, a_digest_in_upper_case_matches) {
  publish({{.upper_case_checksum = true}}, standard_package());
  auto r = apply();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, PatchOutcome::applied("1.1"));
}

TEST_F(PatchApply, packages_that_are_no_usable_zip_are_refused_and_stay) {
  const std::string zip = standard_package();
  // The lengths are given because the first signature ends in a zero byte, which would be lost if
  // the text were read as a C string. The third case cuts 10 bytes off the record a zip reader
  // looks for first.
  const std::string cases[] = {
      std::string("Rar!\x1a\x07\x01\x00", 8) + std::string(200, 'r'),
      std::string("7z\xbc\xaf\x27\x1c", 6) + std::string(200, 's'),
      zip.substr(0, zip.size() - 10),  // the end record damaged
  };
  for (const std::string& bytes : cases) {
    fs::remove_all(root());
    fs::create_directories(root());
    publish({{}}, bytes);
    auto r = apply();
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().kind(), ErrorKind::Cancelled);
    // The bytes passed the download checks, so the package stays on disk even though it could not
    // be unpacked.
    EXPECT_TRUE(fs::exists(package()));
    EXPECT_FALSE(fs::exists(root() / "QHV Library"));
  }
}

TEST_F(PatchApply, a_package_without_library_entries_is_deleted_and_not_applicable) {
  // "LIVE/paks/a.vpk" looks like a game file but does not start with a library folder, so it does
  // not count. Unlike an unreadable archive, this package is deleted.
  publish({{}}, ZipBuilder().add("docs/readme.txt", "x").add("LIVE/paks/a.vpk", kGame).build());
  auto r = apply();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, PatchOutcome::not_applicable());
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_FALSE(fs::exists(root() / "QHV Library"));
}

TEST_F(PatchApply, neither_size_nor_digest_listed_the_package_is_used_without_its_launcher_entries) {
  // The game file can still be checked against the manifest after extraction. helper.dll is in no
  // manifest entry, and with neither size nor digest listed it is left out.
  publish({{.checksum = false, .size = false}}, standard_package());
  auto r = apply();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(*r, PatchOutcome::applied("1.1"));
  EXPECT_EQ(read_text(game_dir() / "paks" / "a.vpk"), kGame);
  EXPECT_FALSE(fs::exists(root() / "QHV Launcher"));
}

TEST_F(PatchApply, a_manifest_file_the_package_did_not_bring_fails_as_missing) {
  // The second file is in the manifest only. The error names its path in the manifest, and
  // "missing" takes the place of the digest that could not be computed.
  expect_files({{"paks/a.vpk", kGame}, {"paks/b.vpk", "never delivered"}});
  publish({{}}, standard_package());
  auto r = apply();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Verification);
  EXPECT_EQ(r.error().display(), "校验失败: paks/b.vpk");
  EXPECT_EQ(r.error().expected_digest(), sha256_hex("never delivered"));
  EXPECT_EQ(r.error().actual_digest(), "missing");
}

TEST_F(PatchApply, a_file_that_differs_after_extraction_fails_with_its_digest) {
  // The package is sound and its file is written; only the manifest disagrees. The reported actual
  // digest is that of the content now on disk.
  expect_files({{"paks/a.vpk", "what the manifest expects"}});
  publish({{}}, standard_package());
  auto r = apply();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "校验失败: paks/a.vpk");
  EXPECT_EQ(r.error().actual_digest(), sha256_hex(kGame));
}

TEST_F(PatchApply, the_check_after_extraction_follows_the_selection) {
  // User data, an optional file without high-resolution textures, another language: not
  // taken, so their absence does not matter. A file without checksum is not checked.
  expect_files({{"paks/a.vpk", kGame}});
  // Appends a manifest entry for a file that no package here brings. Its digest is that of other
  // text, so an entry that is checked at all must fail.
  auto add = [&](std::string path, bool optional, std::string language, bool checksum) {
    install::ManifestEntry e;
    e.path = std::move(path);
    e.checksum = checksum ? sha256_hex("absent") : "";
    e.optional = optional;
    e.language = std::move(language);
    manifest.files.push_back(e);
  };
  add("platform/cfg/user/config.cfg", false, "", true);
  add("paks/hd.vpk", true, "", true);
  add("paks/voice_en.vpk", false, "english", true);
  add("paks/nochecksum.vpk", false, "", false);
  // Of the five added entries, the only one that is both selected and has a checksum, so it is the
  // one reported.
  add("paks/voice_zh.vpk", false, "SChinese", true);
  publish({{}}, standard_package());
  auto r = apply();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "校验失败: paks/voice_zh.vpk");

  // Takes voice_zh.vpk out again. The four entries left are as absent as before, and the patch now
  // succeeds.
  manifest.files.pop_back();
  auto ok = apply();
  ASSERT_TRUE(ok.has_value()) << ok.error().display();

  auto with_hd = request();
  // With high-resolution textures wanted, the optional hd.vpk is no longer skipped, and its
  // absence turns into an error.
  with_hd.settings.download_hd_textures = true;
  publish({{}}, standard_package());
  auto hd = apply(std::move(with_hd));
  ASSERT_FALSE(hd.has_value());
  EXPECT_EQ(hd.error().display(), "校验失败: paks/hd.vpk");
}

TEST_F(PatchApply, the_players_own_data_in_a_package_is_not_written) {
  expect_files({{"paks/a.vpk", kGame}});
  // Lies in the LIVE folder, exactly where the package's PTE entry for config.cfg would land after
  // its channel is rewritten.
  put_file(game_dir() / "platform" / "cfg" / "user" / "config.cfg", "mine");
  publish({{}}, ZipBuilder()
                    .add("QHV Library/PTE/paks/a.vpk", kGame)
                    .add("QHV Library/PTE/platform/cfg/user/config.cfg", "theirs")
                    .add("QHV Library/LIVE/Platform/Screenshots/shot.jpg", "theirs")
                    .build());
  auto r = apply();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  EXPECT_EQ(read_text(game_dir() / "platform" / "cfg" / "user" / "config.cfg"), "mine");
  // No screenshot is listed, although its entry spells the folders "Platform/Screenshots": user
  // data is recognised whatever the letter case.
  EXPECT_THAT(tree(root()), ::testing::ElementsAre("QHV Library/LIVE/paks/a.vpk",
                                                   "QHV Library/LIVE/platform/cfg/user/config.cfg"));
}

TEST_F(PatchApply, download_progress_names_the_step_and_counts_the_bytes) {
  // The large file is stored uncompressed, so the package really is over 300000 bytes and needs
  // more than 70 pieces of 4096, enough for several progress events.
  const std::string bytes = ZipBuilder()
                                .add("QHV Library/PTE/paks/a.vpk", kGame)
                                .add("QHV Library/PTE/paks/big.vpk", LoopbackServer::pattern(300000),
                                     zipfx::methods::kStored)
                                .build();
  publish({{}}, bytes);
  Route slow;
  slow.body = bytes;
  slow.piece_size = 4096;
  server.route("/p/1.0-1.1.zip", slow);
  tick_period = 0ms;
  auto r = apply();
  ASSERT_TRUE(r.has_value()) << r.error().display();
  std::uint64_t last = 0;
  std::size_t downloads = 0;
  for (const auto& p : progress()) {
    if (p["current_file"] != "下载补丁包中 …") continue;
    ++downloads;
    const std::uint64_t done = p["bytes_done"];
    // Strictly greater, starting from 0: no event may report an empty download or repeat the count
    // before it.
    EXPECT_GT(done, last);
    EXPECT_EQ(p["bytes_total"], bytes.size());
    EXPECT_EQ(p["file_count"], 0);
    last = done;
  }
  EXPECT_GT(downloads, 1u);
  // Not an equality, because the last timed event may come before the last bytes do.
  EXPECT_LE(last, bytes.size());
}

TEST_F(PatchApply, a_cancel_during_a_stalled_download_ends_at_once_and_deletes_the_package) {
  const std::string bytes = standard_package() + std::string(100000, 'x');
  publish({{}}, bytes);
  Route stall;
  stall.body = bytes;
  // The server goes quiet after 50000 of more than 100000 bytes, so the client is left waiting in
  // a read that only the cancel can end.
  stall.stall_after = 50000;
  server.route("/p/1.0-1.1.zip", stall);
  auto running = apply_in_background();
  // The body has begun: its side file is there, the package's own name is not.
  ASSERT_TRUE(eventually([&] { return side_files_beside(package()) == 1; }));
  EXPECT_FALSE(fs::exists(package()));
  token.cancel();
  // The server is released only after this wait, so an end seen here comes from the cancel and not
  // from the body going on.
  ASSERT_EQ(running.wait_for(test::kPatience), std::future_status::ready);
  auto r = running.get();
  server.release();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_FALSE(fs::exists(package()));
  EXPECT_EQ(side_files_beside(package()), 0u);
  EXPECT_FALSE(fs::exists(root() / "QHV Library"));
}

TEST_F(PatchApply, a_cancel_reaches_a_silent_dashboard_request) {
  Route silent;
  silent.never_answer = true;
  server.route("/dashboard", silent);
  // Far longer than the test should take, so the head limit does not end the request before the
  // cancel does.
  head_timeout = 60s;
  auto running = apply_in_background();
  // Waits until the request has reached the server. Cancelling earlier would only test a step that
  // had not begun.
  ASSERT_TRUE(eventually([&] { return server.in_flight() == 1; }));
  token.cancel();
  ASSERT_EQ(running.wait_for(test::kPatience), std::future_status::ready);
  auto r = running.get();
  server.release();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
}

TEST_F(PatchApply, a_cancel_before_the_download_creates_nothing) {
  publish({{}}, standard_package());
  // Cancelled before the step starts, so even a dashboard ready to answer must not lead to a
  // package request.
  token.cancel();
  auto r = apply();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(package_requests(), 0u);
  EXPECT_FALSE(fs::exists(package()));
}

TEST_F(PatchApply, a_cancel_during_the_extraction_keeps_the_package_and_the_files_written) {
  // 1 MiB, and second in the archive, so a.vpk is already complete when the cancel arrives in the
  // middle of this file.
  const std::string big = zipfx::sample_content(1u << 20, 7);
  expect_files({{"paks/a.vpk", kGame}, {"paks/big.vpk", big}});
  publish({{}}, ZipBuilder().add("QHV Library/LIVE/paks/a.vpk", kGame).add("QHV Library/LIVE/paks/big.vpk", big).build());
  // Without a pause between ticks, an event naming the large file is sent while it is still being
  // written.
  tick_period = 0ms;
  // The first event that names the large file triggers the cancel. Progress carries the entry's
  // name with its library folder, not the path in the manifest.
  sink->watch([this](const RecordedEvent& e) {
    if (e.payload.value("current_file", "") == "QHV Library/LIVE/paks/big.vpk") token.cancel();
  });
  auto r = apply();
  sink->watch({});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  // A cancel during the download removes the package; once it has been downloaded and checked, it
  // is kept.
  EXPECT_TRUE(fs::exists(package()));
  EXPECT_EQ(read_text(game_dir() / "paks" / "a.vpk"), kGame);
  // The half-written file never reached its path, and its side file went with the cancel.
  std::vector<std::string> in_paks;
  for (const auto& e : fs::directory_iterator(game_dir() / "paks")) in_paks.push_back(e.path().filename().string());
  EXPECT_EQ(in_paks, std::vector<std::string>{"a.vpk"});
}

}  // namespace
}  // namespace qhv::test
