// The settings file under a file-size limit: Linux only (setrlimit stands in for a full disk).
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "settings/settings_file.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using qhv::test::read_text;

// The write of settings.json.tmp fails half-way (the file-size limit stands in for a full
// disk): no torn temporary file stays, and settings.json keeps its content.
TEST(SettingsFile, a_failed_write_leaves_no_temporary_file) {
  TempDir dir;
  LauncherSettings small = default_launcher_settings();
  ASSERT_TRUE(save_settings_file(dir.path(), small).has_value());
  const std::string before = read_text(dir.path() / "settings.json");
  LauncherSettings large = small;
  large.library_root = std::string(before.size() + 64 * 1024, 'y');

  auto save_beyond_the_size_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG
    const auto most = static_cast<rlim_t>(before.size() + 16);
    rlimit limit{most, most};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto saved = save_settings_file(dir.path(), large);
    bool ok = !saved.has_value() && saved.error().kind() == ErrorKind::Io &&
              !fs::exists(dir.path() / "settings.json.tmp");
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(save_beyond_the_size_limit(), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
  EXPECT_EQ(read_text(dir.path() / "settings.json"), before);
}

}  // namespace
}  // namespace qhv
