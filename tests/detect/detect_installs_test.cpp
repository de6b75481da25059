// Detection over a fake registry, shortcut fixtures and game trees in temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "detect/detect_installs.h"
#include "detect_fixture.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/host_system.h"

namespace qhv::detect {
namespace {

using platform::RegistryHive;
using platform::RegistryValue;
using test::kUninstall;
using test::kUninstallWow;

// Compares complete lists of records from the three sources of detection: uninstall entries, the
// Start Menu shortcut and a scan of library folders. Some tests call the registry or shortcut
// probe alone; the others go through Detect::detect, which merges the sources, expands library
// folders into channels and drops repeated folders. The order of the records matters in these
// comparisons, because the first record of a folder is the one kept. The last test runs the
// awaitable form on a runtime instead, to see which threads read the registry.
ExistingInstall record(InstallSource source, std::string path, std::optional<std::string> channel,
                       std::optional<std::string> version, bool has_game) {
  return {source, std::move(path), std::move(channel), std::move(version), has_game};
}

class Detect : public ::testing::Test, public test::DetectFixture {
 protected:
  // Runs on the calling thread, so these tests need no runtime. `roots` are the extra folders to
  // scan.
  std::vector<ExistingInstall> detect(const std::vector<std::string>& roots = {}) {
    return detect_existing_installs_now(platform(), roots);
  }
};

// Each subkey covers one rule, and the expected records follow in key order. This calls the probe
// alone, so nothing is merged, expanded into channels or checked on disk beyond the game flag.
TEST_F(Detect, uninstall_entries_are_matched_by_name_and_give_their_folder) {
  uninstall_entry(kUninstall, "a", {{"DisplayName", "Quillhaven Launcher"}, {"InstallLocation", "C:\\Games\\QHV"},
                                    {"DisplayVersion", "1.2.3"}});
  // The name matches in any letter case. An empty InstallLocation gives way to DisplayIcon, which
  // loses its ",0" and its file name and leaves C:/Games/QHV/QHV Launcher. An empty version is
  // reported as none.
  uninstall_entry(kUninstall, "b", {{"DisplayName", "QUILLHAVEN"}, {"InstallLocation", ""},
                                    {"DisplayIcon", "C:\\Games\\QHV\\QHV Launcher\\launcher.exe,0"},
                                    {"DisplayVersion", ""}});
  uninstall_entry(kUninstall, "c", {{"InstallLocation", "C:\\NoName"}});  // no DisplayName
  uninstall_entry(kUninstall, "d", {{"DisplayName", "Other Game"}, {"InstallLocation", "C:\\Other"}});
  // The icon has no folder part, so the path comes out empty, yet the entry is still reported.
  uninstall_entry(kUninstall, "e", {{"DisplayName", "Quillhaven"}, {"DisplayIcon", "qvgame.exe,0"}});
  // With neither value there is nothing to derive a folder from, so no record results, unlike
  // entry "e" with its empty path.
  uninstall_entry(kUninstall, "f", {{"DisplayName", "Quillhaven"}});  // neither folder value
  // Text of every string type counts; other types read as empty.
  registry->set(RegistryHive::LocalMachine, std::string(kUninstall) + "\\g", "DisplayName",
                RegistryValue::of_multi_string({"Quillhaven", "extra"}));
  // The variable is not expanded: the record holds %ProgramFiles%/QHV as text.
  registry->set(RegistryHive::LocalMachine, std::string(kUninstall) + "\\g", "InstallLocation",
                RegistryValue::of_expand_string("%ProgramFiles%\\QHV"));
  registry->set(RegistryHive::LocalMachine, std::string(kUninstall) + "\\h", "DisplayName",
                RegistryValue::of_string("Quillhaven"));
  // A number reads as empty text, so the icon below supplies the folder D:/H.
  registry->set(RegistryHive::LocalMachine, std::string(kUninstall) + "\\h", "InstallLocation",
                RegistryValue::of_dword(7));
  registry->set(RegistryHive::LocalMachine, std::string(kUninstall) + "\\h", "DisplayIcon",
                RegistryValue::of_string("D:\\H\\x.exe"));
  uninstall_entry(kUninstall, "i", {{"DisplayName", "Quillhaven"}, {"InstallLocation", "C:\\Denied"}});
  // A key that cannot be read is left out without failing the probe, so C:/Denied is missing from
  // the result and the entries after it still appear.
  registry->deny(RegistryHive::LocalMachine, std::string(kUninstall) + "\\i", LauncherError::io_errno(13));
  uninstall_entry(kUninstallWow, "a", {{"DisplayName", "Quillhaven"}, {"InstallLocation", "E:\\Wow"}});

  EXPECT_EQ(probe_uninstall_registry(*registry),
            (std::vector<ExistingInstall>{
                record(InstallSource::Registry, "C:/Games/QHV", std::nullopt, "1.2.3", false),
                record(InstallSource::Registry, "C:/Games/QHV/QHV Launcher", std::nullopt, std::nullopt, false),
                record(InstallSource::Registry, "", std::nullopt, std::nullopt, false),
                record(InstallSource::Registry, "%ProgramFiles%/QHV", std::nullopt, std::nullopt, false),
                record(InstallSource::Registry, "D:/H", std::nullopt, std::nullopt, false),
                record(InstallSource::Registry, "E:/Wow", std::nullopt, std::nullopt, false),
            }));
}

TEST_F(Detect, the_same_entry_under_both_keys_is_reported_once) {
  for (auto key : {kUninstall, kUninstallWow}) {
    // The versions differ to show which entry survives: "1", from the key that is read first.
    uninstall_entry(key, "{id}", {{"DisplayName", "Quillhaven"}, {"InstallLocation", "C:\\Games\\QHV"},
                                  {"DisplayVersion", key == kUninstall ? "1" : "2"}});
  }
  EXPECT_EQ(detect(), (std::vector<ExistingInstall>{
                          record(InstallSource::Registry, "C:/Games/QHV", std::nullopt, "1", false)}));
}

// The shortcut is a fallback. As soon as one uninstall entry matches, the shortcut's record
// disappears, even though the two name different folders.
TEST_F(Detect, the_shortcut_counts_only_without_uninstall_entries) {
  auto link = test::typical_shell_link();
  shortcut(link);
  EXPECT_EQ(detect(), (std::vector<ExistingInstall>{
                          record(InstallSource::Shortcut, "C:/Games/QHV", std::nullopt, std::nullopt, false)}));
  uninstall_entry(kUninstall, "x", {{"DisplayName", "Quillhaven"}, {"InstallLocation", "F:\\Elsewhere"}});
  EXPECT_EQ(detect(), (std::vector<ExistingInstall>{
                          record(InstallSource::Registry, "F:/Elsewhere", std::nullopt, std::nullopt, false)}));
}

TEST_F(Detect, shortcut_folder_comes_from_working_folder_or_relative_path) {
  struct Case {
    // Without a value the link lacks the field altogether, which the probe treats differently from
    // an empty string.
    std::optional<std::u16string> working;
    std::optional<std::u16string> relative;
    std::vector<ExistingInstall> found;
  };
  auto shortcut_at = [](std::string path) {
    return std::vector<ExistingInstall>{record(InstallSource::Shortcut, std::move(path), std::nullopt, std::nullopt, false)};
  };
  // A last component "QHV Launcher", in any letter case, is dropped to reach the folder above. A
  // trailing backslash prevents that, so the second case keeps its whole path. Without a working
  // folder the relative path first loses its file name: "..\..\QHV Launcher\launcher.exe" becomes
  // "..\..\QHV Launcher" and then "../..". "C:\" has no file name to lose and gives no record.
  const Case cases[] = {
      {u"C:\\Games\\QHV\\qhv launcher", std::nullopt, shortcut_at("C:/Games/QHV")},
      {u"C:\\Games\\QHV\\QHV Launcher\\", std::nullopt, shortcut_at("C:/Games/QHV/QHV Launcher/")},
      {u"", u"..\\x\\launcher.exe", shortcut_at("")},  // an empty working folder still counts
      {std::nullopt, u"..\\..\\QHV Launcher\\launcher.exe", shortcut_at("../..")},
      {std::nullopt, u"launcher.exe", shortcut_at("")},
      {std::nullopt, u"C:\\", {}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    test::ShellLinkFixture link;
    link.working_dir = c.working;
    link.relative_path = c.relative;
    shortcut(link);
    auto found = probe_start_menu_shortcut(*folders);
    ASSERT_TRUE(found.has_value()) << found.error().display();
    EXPECT_EQ(*found, c.found);
  }
}

TEST_F(Detect, shortcut_errors_are_texts_that_detection_drops) {
  // A missing shortcut is a success with an empty list, not an error.
  EXPECT_EQ(probe_start_menu_shortcut(*folders).value(), std::vector<ExistingInstall>{});  // none there
  test::ShellLinkFixture link;
  link.working_dir = u"C:\\x";
  auto bytes = link.build();
  // The first byte belongs to the header size with which a shell link must begin, so the parser
  // rejects the file.
  bytes[0] = 0;
  file("programdata/Microsoft/Windows/Start Menu/Programs/Quillhaven/Quillhaven.lnk",
       std::string(bytes.begin(), bytes.end()));
  auto broken = probe_start_menu_shortcut(*folders);
  ASSERT_FALSE(broken.has_value());
  // Only the beginning is compared, because the parser's own detail follows it.
  EXPECT_TRUE(broken.error().display().starts_with("解析 Quillhaven.lnk 失败: ")) << broken.error().display();
  EXPECT_EQ(detect(), std::vector<ExistingInstall>{});

  // No ProgramData folder is registered here, so the probe fails before it can look for a file,
  // with a message of its own.
  test::FakeKnownFolders none;
  EXPECT_EQ(probe_start_menu_shortcut(none).error().display(), "无法获取 ProgramData 路径");
}

// Whatever stands at the shortcut's path may be no file: a FIFO is refused at once.
TEST_F(Detect, a_fifo_at_the_shortcut_is_an_unreadable_shortcut_and_detection_answers) {
  const std::filesystem::path shortcut =
      root() / "programdata" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Quillhaven" / "Quillhaven.lnk";
  std::filesystem::create_directories(shortcut.parent_path());
  if (!test::make_fifo(shortcut)) GTEST_SKIP() << "no FIFO on this system";
  // Opening a FIFO for reading normally waits for a writer. Running the probes on another thread
  // lets the test notice such a wait instead of hanging with them.
  auto answered = std::async(std::launch::async, [&] {
    auto probed = probe_start_menu_shortcut(*folders);
    return std::pair(probed, detect());
  });
  if (answered.wait_for(test::kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "detection waits on the FIFO";
    // The probe and detect() each open the shortcut once, hence two writers. Without them get()
    // below would wait forever after a failure.
    for (int i = 0; i < 2; ++i) std::ofstream(shortcut, std::ios::binary) << "";  // writers let the reads go
  }
  const auto [probed, found] = answered.get();
  ASSERT_FALSE(probed.has_value());
  EXPECT_TRUE(probed.error().display().starts_with("解析 Quillhaven.lnk 失败: ")) << probed.error().display();
  EXPECT_EQ(found, std::vector<ExistingInstall>{});
}

// The entry names e, but its library folder replaces it with one record per channel, each
// inheriting source and version 3.1. EMPTY holds no game and yields nothing.
TEST_F(Detect, a_found_folder_with_a_library_becomes_one_record_per_channel) {
  game("e/QHV Library/LIVE");
  game("e/QHV Library/PTU");
  folder("e/QHV Library/EMPTY");
  uninstall_entry(kUninstall, "x", {{"DisplayName", "Quillhaven"}, {"InstallLocation", at("e")},
                                    {"DisplayVersion", "3.1"}});
  auto found = detect();
  // Folder listings come in no fixed order, so the records are sorted by path before the
  // comparison.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  EXPECT_EQ(found, (std::vector<ExistingInstall>{
                       record(InstallSource::Registry, at("e/QHV Library/LIVE"), "LIVE", "3.1", true),
                       record(InstallSource::Registry, at("e/QHV Library/PTU"), "PTU", "3.1", true)}));
}

TEST_F(Detect, extra_roots_are_scanned_with_and_without_the_library_folder) {
  game("g/QHV Library/LIVE");
  game("g/Loose");
  file("g/NotAFolder");
  folder("g/NoGame");
  // Visited twice (as a root's library folder and as a root itself): reported once.
  // A NUL would cut the root short at the system's door, turning it into g itself.
  const std::string with_nul = at("g") + std::string("\0junk", 5);
  // Root g gives LIVE through its library folder and then Loose from its own children, while the
  // plain file and the folder without a game are passed over. The empty, relative and NUL-bearing
  // roots add nothing.
  auto found = detect({at("g"), at("g/QHV Library"), "", "relative/root", with_nul});
  EXPECT_EQ(found, (std::vector<ExistingInstall>{
                       record(InstallSource::LibraryScan, at("g/QHV Library/LIVE"), "LIVE", std::nullopt, true),
                       record(InstallSource::LibraryScan, at("g/Loose"), "Loose", std::nullopt, true)}));
}

// The name qvgame.exe is enough for the channel to be listed, but has_game asks for a file, so a
// folder of that name leaves it false.
TEST_F(Detect, a_folder_named_like_the_game_is_found_but_holds_no_game) {
  folder("g/QHV Library/LIVE/qvgame.exe");
  EXPECT_EQ(detect({at("g")}), (std::vector<ExistingInstall>{record(
                                   InstallSource::LibraryScan, at("g/QHV Library/LIVE"), "LIVE", std::nullopt, false)}));
}

// The scan would report the channel as LIVE, but the registry record comes first and wins, so the
// channel stays unset.
TEST_F(Detect, registry_and_scan_finds_of_one_folder_keep_the_registry_record) {
  game("g/QHV Library/LIVE");
  uninstall_entry(kUninstall, "a", {{"DisplayName", "Quillhaven"}, {"InstallLocation", at("g/QHV Library/LIVE")}});
  // The same folder in another letter case: one key, so dropped as well.
  std::string upper = at("g/QHV LIBRARY/LIVE");
  uninstall_entry(kUninstall, "b", {{"DisplayName", "Quillhaven"}, {"InstallLocation", upper}});
  EXPECT_EQ(detect({at("g")}), (std::vector<ExistingInstall>{record(InstallSource::Registry,
                                                                    at("g/QHV Library/LIVE"), std::nullopt,
                                                                    std::nullopt, true)}));
}

TEST_F(Detect, a_shortcut_to_a_launcher_folder_finds_the_channels_beside_it) {
  game("q/QHV Library/LIVE");
  test::ShellLinkFixture link;
  // The launcher folder is not created on disk: its name alone leads to q, where the library is
  // then found.
  link.working_dir = test::u16(at("q/QHV Launcher"));
  shortcut(link);
  EXPECT_EQ(detect(), (std::vector<ExistingInstall>{
                          record(InstallSource::Shortcut, at("q/QHV Library/LIVE"), "LIVE", std::nullopt, true)}));
}

// Registry entries still produce their records, with the paths "" and ".", while relative roots
// produce none. The working folder holds both a library and a game of its own, so resolving any of
// them would show up as a channel or as has_game.
TEST_F(Detect, relative_folders_are_listed_but_never_looked_at) {
  // The launcher's working folder holds a game; a relative record must not find it there.
  game("cwd/QHV Library/LIVE");
  game("cwd");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(root() / "cwd");
  uninstall_entry(kUninstall, "a", {{"DisplayName", "Quillhaven"}, {"DisplayIcon", "qvgame.exe,0"}});
  uninstall_entry(kUninstall, "b", {{"DisplayName", "Quillhaven"}, {"InstallLocation", "."}});
  auto found = detect({"QHV Library", "."});
  // Restored before the comparison because the working folder is shared by the whole process.
  std::filesystem::current_path(before);
  EXPECT_EQ(found, (std::vector<ExistingInstall>{
                       record(InstallSource::Registry, "", std::nullopt, std::nullopt, false),
                       record(InstallSource::Registry, ".", std::nullopt, std::nullopt, false)}));
}

// A root that does not exist is no error.
TEST_F(Detect, nothing_anywhere_is_an_empty_list) {
  EXPECT_EQ(detect({at("missing")}), std::vector<ExistingInstall>{});
}

// Remembers the threads that read it.
class ThreadRecordingRegistry final : public platform::Registry {
 public:
  Result<std::optional<RegistryValue>> read_value(RegistryHive, std::string_view, std::string_view,
                                                  platform::RegistryView) const override {
    return std::nullopt;
  }
  Result<std::vector<std::string>> subkeys(RegistryHive, std::string_view, platform::RegistryView) const override {
    // The listing runs on a pool thread while the vector belongs to the test, so both sides take
    // this lock.
    std::lock_guard lock(mutex);
    threads.push_back(std::this_thread::get_id());
    return std::vector<std::string>{};
  }
  mutable std::mutex mutex;
  mutable std::vector<std::thread::id> threads;
};

TEST_F(Detect, reads_the_registry_and_disks_on_the_blocking_pool) {
  game("g/QHV Library/LIVE");
  auto recording = std::make_shared<ThreadRecordingRegistry>();
  async::Runtime runtime;
  std::thread::id worker;
  // The coroutine reads its captures through this lambda object, so the lambda must live until
  // block_on returns.
  auto task = [&]() -> asio::awaitable<std::vector<ExistingInstall>> {
    worker = std::this_thread::get_id();
    // An awaitable starts only when it is awaited, and the temporary arguments are gone after this
    // statement. The detection must therefore own what it was given.
    auto run = detect_existing_installs({recording, folders}, runtime.blocking_executor(), {at("g")});
    co_return co_await std::move(run);
  };
  auto found = runtime.block_on(task());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].channel, "LIVE");
  std::lock_guard lock(recording->mutex);
  ASSERT_EQ(recording->threads.size(), 2u);  // both uninstall keys
  // `worker` is the thread the coroutine ran on before awaiting; a match would mean that slow
  // reads block the runtime's own thread.
  for (auto id : recording->threads) EXPECT_NE(id, worker);
}

}  // namespace
}  // namespace qhv::detect
