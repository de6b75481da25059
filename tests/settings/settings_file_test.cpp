#include <fstream>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "core/json_stream.h"
#include "settings/settings_file.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using qhv::test::read_text;

void write_text(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

TEST(SettingsFile, missing_file_gives_the_defaults_and_creates_nothing) {
  TempDir dir;
  const fs::path config = dir.path() / "not-yet";
  EXPECT_EQ(load_settings_file(config).value(), default_launcher_settings());
  EXPECT_FALSE(fs::exists(config));
}

TEST(SettingsFile, documents_that_are_not_settings_give_a_settings_error) {
  const std::string_view bad[] = {"", "   \n\t", "\xEF\xBB\xBF{}", "{} x", "{\"a\": 1,}",
                                  "{\"schema_version\": -3}", "{\"channels\": {\"A\": null}}"};
  for (auto text : bad) {
    TempDir dir;
    write_text(dir.path() / "settings.json", text);
    auto r = load_settings_file(dir.path());
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().kind(), ErrorKind::Settings);
    EXPECT_TRUE(r.error().display().starts_with("设置错误: 解析 settings.json 失败: "))
        << r.error().display();
    EXPECT_NE(r.error().text().find(" at line "), std::string::npos) << r.error().text();
  }
}

TEST(SettingsFile, load_completes_the_schema_version_and_reduces_a_mirror_address) {
  struct Case {
    std::string_view stored;
    std::string_view loaded;
  };
  const Case cases[] = {
      {"https://User:pw@Mirror.Example.COM:8443/path?q#f", "mirror.example.com"},
      {"http://mirror.example", "mirror.example"},
      {"HTTPS://Mirror.Example", "HTTPS://Mirror.Example"},
      {"mirror.example", "mirror.example"},
      {"http://exa mple/", "http://exa mple/"},
      {"http://", "http://"},
      {"https://[::1]:99/", "[::1]"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"https://镜像.example/", "xn--o1q148n.example"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_text(dir.path() / "settings.json",
               fmt::format(R"({{"schema_version": 0, "mirror_domain": "{}"}})", c.stored));
    auto s = load_settings_file(dir.path()).value();
    EXPECT_EQ(s.schema_version, 1u);
    EXPECT_EQ(s.mirror_domain, c.loaded) << c.stored;
  }
}

TEST(SettingsFile, save_creates_the_folder_and_writes_the_pretty_document) {
  TempDir dir;
  const fs::path config = dir.path() / "a" / "b";
  LauncherSettings s = default_launcher_settings();
  s.selected_channel = "LIVE";
  ASSERT_TRUE(save_settings_file(config, s).has_value());
  EXPECT_EQ(read_text(config / "settings.json"),
            write_launcher_settings(s, JsonLayout::Pretty).value());
  EXPECT_FALSE(fs::exists(config / "settings.json.tmp"));
  EXPECT_EQ(load_settings_file(config).value(), s);
}

TEST(SettingsFile, a_failed_rename_keeps_the_temporary_file_and_the_next_save_replaces_it) {
  TempDir dir;
  fs::create_directories(dir.path() / "settings.json");  // a folder where the file should be
  auto loaded = load_settings_file(dir.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), ErrorKind::Io);

  auto saved = save_settings_file(dir.path(), default_launcher_settings());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "settings.json.tmp"));

  fs::remove(dir.path() / "settings.json");
  ASSERT_TRUE(save_settings_file(dir.path(), default_launcher_settings()).has_value());
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "settings.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
}

TEST(SettingsFile, what_the_next_start_could_not_load_is_neither_loaded_nor_saved) {
  TempDir dir;
  LauncherSettings kept = default_launcher_settings();
  kept.selected_channel = "LIVE";
  ASSERT_TRUE(save_settings_file(dir.path(), kept).has_value());
  const std::string before = read_text(dir.path() / "settings.json");

  LauncherSettings huge = kept;
  huge.library_root = std::string(json::kSettingsMaxBytes, 'x');
  auto checked = check_settings_loadable(huge);
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind(), ErrorKind::Other);
  EXPECT_TRUE(checked.error().display().starts_with("JSON 解析: ")) << checked.error().display();

  auto saved = save_settings_file(dir.path(), huge);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(read_text(dir.path() / "settings.json"), before);
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
  EXPECT_TRUE(check_settings_loadable(kept).has_value());

  // A file beyond the cap (written by hand, or by an older build) is refused like a broken one.
  write_text(dir.path() / "settings.json", "{\"library_root\":\"" + huge.library_root + "\"}");
  auto loaded = load_settings_file(dir.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), ErrorKind::Settings);
  EXPECT_NE(loaded.error().display().find("larger than the limit"), std::string::npos) << loaded.error().display();
}

// A small file of many values would be a tree many times its size: refused on load, and so
// never saved either.
TEST(SettingsFile, a_document_of_too_many_values_is_neither_loaded_nor_saved) {
  TempDir dir;
  LauncherSettings many = default_launcher_settings();
  many.launch_option_selection = nlohmann::json::array();
  for (std::size_t i = 0; i < json::kSettingsMaxValues; ++i) many.launch_option_selection.push_back(0);
  EXPECT_FALSE(check_settings_loadable(many).has_value());
  EXPECT_FALSE(save_settings_file(dir.path(), many).has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json"));

  // Most of that many still fits.
  many.launch_option_selection.erase(many.launch_option_selection.begin(), many.launch_option_selection.begin() + 1000);
  EXPECT_TRUE(save_settings_file(dir.path(), many).has_value());

  // The selection is the one value kept whole; under an unknown key as many are skipped unbuilt.
  std::string values;
  for (std::size_t i = 0; i < json::kSettingsMaxValues; ++i) values += i ? ",0" : "0";
  write_text(dir.path() / "settings.json", "{\"launch_option_selection\":[" + values + "]}");
  auto loaded = load_settings_file(dir.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), ErrorKind::Settings);
  EXPECT_NE(loaded.error().display().find("values held at once"), std::string::npos) << loaded.error().display();
  write_text(dir.path() / "settings.json", "{\"unknown\":[" + values + "],\"selected_channel\":\"PTS\"}");
  auto skipped = load_settings_file(dir.path());
  ASSERT_TRUE(skipped.has_value()) << skipped.error().display();
  EXPECT_EQ(skipped->selected_channel, "PTS");
}

}  // namespace
}  // namespace qhv
