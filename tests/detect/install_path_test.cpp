// Install-path suggestions and checks.
#include <gtest/gtest.h>

#include "detect/install_path.h"
#include "platform/Files.h"
#include "support/links.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace qhv::detect {
namespace {

// Checks the validation of an install path, the test for the system drive and the ranking of
// volumes as suggestions. validate_install_path receives its canonicalizer as an argument, so a
// test can pass one that fails when called, one that finds nothing, the real one or a fixed
// answer. Errors and warnings come from the text alone; the canonicalizer only affects
// `normalized`. The messages are compared word for word.
const std::string kEmpty = "路径不能为空";
const std::string kNotAscii = "路径不能包含中文或非 ASCII 字符（游戏会拒绝从这种路径启动）";
const std::string kAdmin = "安装在 C 盘 Program Files 下需要管理员权限，建议改用其他位置";

using Texts = std::vector<std::string>;

// A canonicalizer that must not be reached.
Result<std::filesystem::path> never(const std::filesystem::path& p) {
  ADD_FAILURE() << "looked at " << p;
  return fail(LauncherError::not_found(p.string()));
}

// A canonicalizer for a path that is absolute on this host but missing: it has no canonical form.
Result<std::filesystem::path> missing(const std::filesystem::path& p) {
  return fail(LauncherError::not_found(p.string()));
}

TEST(InstallPath, validate_reports_errors_and_warnings_of_the_text) {
  struct Case {
    std::string path;
    bool ok;
    Texts errors;
    Texts warnings;
  };
  // U+3000 is both blank and non-ASCII, so it earns two errors. The warning needs "Program Files"
  // right after drive C, in any letter case, and matches as a prefix, so "Program Files Backup" is
  // included and "Games\My Program Files" is not. The text is not trimmed for this: a leading
  // space loses the warning. A warning leaves `ok` true and can stand beside an error.
  const Case cases[] = {
      {"", false, {kEmpty}, {}},
      {"   ", false, {kEmpty}, {}},
      {"\u3000", false, {kEmpty, kNotAscii}, {}},
      {"\t\n", false, {kEmpty}, {}},
      {"D:\\游戏", false, {kNotAscii}, {}},
      {"  D:\\游戏", false, {kNotAscii}, {}},
      {"C:\\Program Files\\QHV", true, {}, {kAdmin}},
      {"c:/program files (x86)/qhv", true, {}, {kAdmin}},
      {"C:\\Program Files Backup\\QHV", true, {}, {kAdmin}},
      {"C:\\游戏\\Program Files", false, {kNotAscii}, {kAdmin}},
      {"D:\\Program Files\\QHV", true, {}, {}},
      {"C:\\Games\\My Program Files", true, {}, {}},
      {" C:\\Program Files\\QHV", true, {}, {}},
      {"C:", true, {}, {}},
      {"D:\\New\\Folder", true, {}, {}},
  };
  for (const Case& c : cases) {
    // Relative on this host, or with errors: never looked at; absolute but missing (Windows
    // drive paths on Windows): looked at. Either way answered as given.
    const bool looked_at = c.ok && std::filesystem::path(std::u8string(c.path.begin(), c.path.end())).is_absolute();
    const InstallPathCheck check = validate_install_path(c.path, looked_at ? missing : never);
    EXPECT_EQ(check, (InstallPathCheck{c.ok, c.path, c.errors, c.warnings})) << c.path;
  }
  nlohmann::ordered_json json = validate_install_path("", never);
  EXPECT_EQ(json.dump(), R"({"ok":false,"normalized":"","errors":["路径不能为空"],"warnings":[]})");
}

TEST(InstallPath, an_existing_folder_is_answered_in_its_canonical_form) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "Games" / "QHV");
  QHV_MAKE_LINK(dir.path() / "Games", dir.path() / "link");
  // The temporary folder may itself lie behind a link, so its canonical form is the base of the
  // expected paths.
  const std::string canonical = platform::canonical_path(dir.path()).value().string();

  EXPECT_EQ(validate_install_path((dir.path() / "link" / "QHV").string(), platform::canonical_path).normalized,
            canonical + "/Games/QHV");
  EXPECT_EQ(validate_install_path((dir.path() / "Games/./QHV/").string(), platform::canonical_path).normalized,
            canonical + "/Games/QHV");
  // A folder yet to be created has no canonical form, so the text comes back unchanged and is
  // still valid.
  const std::string missing = (dir.path() / "New" / "Folder").string();
  EXPECT_EQ(validate_install_path(missing, platform::canonical_path).normalized, missing);
  // A NUL would cut the path short at the system's door: answered as given, not as "Games".
  const std::string with_nul = (dir.path() / "Games").string() + std::string("\0x", 2);
  EXPECT_EQ(validate_install_path(with_nul, never).normalized, with_nul);
  // Windows' canonical form loses its extended-length prefix.
  auto verbatim = [](const std::filesystem::path&) -> Result<std::filesystem::path> {
    return std::filesystem::path("\\\\?\\D:\\Games");
  };
  // The lambda ignores its argument; the temporary folder only supplies an absolute path, without
  // which it would not be called.
  EXPECT_EQ(validate_install_path(dir.path().string(), verbatim).normalized, "D:/Games");
}

TEST(InstallPath, system_drive) {
  // The drive letter counts in either case when the text ends after the colon or a separator
  // follows. "C:x" and "C:." are relative to the drive's current folder and do not qualify.
  for (std::string_view yes : {"C:/", "c:\\data", "C:", "c:"}) EXPECT_TRUE(is_on_system_drive(yes)) << yes;
  for (std::string_view no : {"D:/", "C:x", "C:.", "", "/", "CC:/"}) EXPECT_FALSE(is_on_system_drive(no)) << no;
}

TEST(InstallPath, suggestions_put_other_drives_and_roomier_ones_first_stably) {
  test::FakeVolumes volumes;
  // The two free counts differ so that the result shows which one is used: E: is suggested with
  // 800, its total_free, not with 1.
  auto volume = [](std::string mount, std::uint64_t user_free, std::uint64_t total_free) {
    platform::VolumeInfo v;
    v.mount_point = std::move(mount);
    v.total_bytes = 1'000'000;
    v.free_bytes = user_free;
    v.total_free_bytes = total_free;
    return v;
  };
  volumes.volumes = {volume("C:\\", 1, 900), volume("D:\\", 1, 200), volume("E:\\", 1, 800),
                     volume("G:\\", 1, 200), volume("c:/", 1, 950), volume("F:\\", 1, 200)};
  // Drives other than C come first, then more free space. D, G and F tie at 200 and keep their
  // input order, and c:/ with 950 precedes C:/ with 900.
  EXPECT_EQ(suggest_install_path(volumes),
            (std::vector<InstallPathSuggestion>{{"E:/", 800}, {"D:/", 200}, {"G:/", 200}, {"F:/", 200},
                                                 {"c:/", 950}, {"C:/", 900}}));
  // The largest 64-bit value must be printed in full, which a detour through a signed or
  // floating-point number would spoil.
  nlohmann::ordered_json one = InstallPathSuggestion{"D:/", 18446744073709551615ull};
  EXPECT_EQ(one.dump(), R"({"path":"D:/","free_bytes":18446744073709551615})");
}

}  // namespace
}  // namespace qhv::detect
