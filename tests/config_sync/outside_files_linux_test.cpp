// Files of the configuration screens that someone else put in place: far too large (sparse,
// so they cost no disk) or no regular file at all. Linux only: FIFOs, and an address-space
// limit that makes taking such a file whole into memory fail as it would on a small machine.
#include <sys/resource.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "config_sync/apply.h"
#include "config_sync/backups.h"
#include "config_sync/config_files.h"
#include "config_sync/preview.h"
#include "config_sync/restore.h"
#include "config_sync/scan.h"
#include "config_tree.h"
#include "platform/Files.h"
#include "support/eventually.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;
using namespace config_sync;

constexpr std::uintmax_t kHuge = std::uintmax_t{2} << 30;

void make_sparse(const fs::path& path, std::uintmax_t size) {
  write_file(path, "");
  fs::resize_file(path, size);
}

// Runs `body` in a child whose address space may grow by 512 MiB at most, and expects it to
// answer true there: a reader that takes a huge file whole fails as bad_alloc.
void expect_within_memory(const std::function<bool()>& body) {
  const auto child = [&] {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const rlim_t most =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{512} << 20);
    rlimit limit{most, most};
    ::setrlimit(RLIMIT_AS, &limit);
    bool ok = false;
    try {
      ok = body();
    } catch (...) {
    }
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

std::string manifest(std::string_view id, std::uint64_t at) {
  return fmt::format(R"({{"id":"{}","game":"vorn","created_at_ms":{},"label":"l","operation_source":"manual","files":[],"total_size":0}})",
                     id, at);
}

class OutsideFiles : public ::testing::Test {
 protected:
  OutsideFiles() { tree.platform.processes = std::make_shared<FakeProcesses>(); }
  fs::path base() const { return tree.dir.path() / "config"; }
  ConfigTree tree;
};

TEST_F(OutsideFiles, a_huge_manifest_in_one_backup_folder_leaves_the_others_usable) {
  tree.write(ConfigGame::Vorn, kSettings, "a \"1\"");
  const fs::path games = config_backup_dir(base(), ConfigGame::Vorn);
  write_file(games / "1-a" / "manifest.json", manifest("00000000-0000-4000-8000-00000000000a", 1));
  make_sparse(games / "2-huge" / "manifest.json", kHuge);
  write_file(games / "3-c" / "manifest.json", manifest("00000000-0000-4000-8000-00000000000c", 3));

  expect_within_memory([&] {
    const auto listed = list_game_config_backups(tree.platform, base(), std::nullopt);
    if (listed.size() != 2) return false;
    // Restoring the backup without files removes the edition's file.
    auto restored = restore_game_config_backup(tree.platform, base(), "00000000-0000-4000-8000-00000000000a");
    if (!restored || fs::exists(tree.edition(ConfigGame::Vorn) / kSettings)) return false;
    return delete_game_config_backup(tree.platform, base(), "00000000-0000-4000-8000-00000000000c").has_value() &&
           list_game_config_backups(tree.platform, base(), std::nullopt).size() == 2;  // a and the automatic one
  });
}

TEST_F(OutsideFiles, a_configuration_file_past_its_cap_fails_the_scan_with_the_size_error) {
  for (const std::uintmax_t size : {std::uintmax_t{kConfigFileMaxBytes} + 1, kHuge}) {
    SCOPED_TRACE(size);
    make_sparse(tree.edition(ConfigGame::Qv) / kSettings, size);
    expect_within_memory([&] {
      auto scanned = scan_game_configs(tree.platform);
      return !scanned && platform::is_file_too_large(scanned.error()) &&
             scanned.error() == LauncherError::io_errno(EFBIG);
    });
  }
}

// A FIFO where a configuration file belongs: every command answers, none waits for a writer.
TEST_F(OutsideFiles, a_fifo_in_place_of_a_configuration_file_is_answered_without_waiting) {
  tree.write(ConfigGame::Vorn, kProfile, "mouse_sensitivity \"1\"\n");
  const fs::path pipe = tree.edition(ConfigGame::Vorn) / kSettings;
  fs::create_directories(pipe.parent_path());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  auto answered = std::async(std::launch::async, [&] {
    std::vector<bool> ok;
    ok.push_back(scan_game_configs(tree.platform).has_value());  // a FIFO is no file: skipped
    ok.push_back(create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, "x").has_value());
    ApplyConfigRequest r;
    r.content = "mouse_sensitivity \"2\"";
    r.selected_keys = {"mouse_sensitivity"};
    r.target_games = {ConfigGame::Vorn};
    if (auto preview = preview_game_config_apply(tree.platform, r.content, r.selected_keys, r.target_games)) {
      r.expected_preview = *preview;
    }
    auto applied = apply_game_config(tree.platform, base(), r);
    ok.push_back(!applied && applied.error().kind() == ErrorKind::Io);
    return ok;
  });
  if (answered.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "a configuration command waits on the FIFO";
    std::ofstream(pipe, std::ios::binary) << "";  // a writer lets the read go
  }
  EXPECT_EQ(answered.get(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(read_text(tree.edition(ConfigGame::Vorn) / kProfile), "mouse_sensitivity \"1\"\n");
}

}  // namespace
}  // namespace qhv::test
