#include <gtest/gtest.h>

#include "settings/settings.h"

namespace qhv {
namespace {

json::Read<LauncherSettings> read_text(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  return read_launcher_settings(*v);
}

TEST(SettingsModel, empty_object_and_empty_array_read_as_the_defaults) {
  EXPECT_EQ(read_text("{}").value(), default_launcher_settings());
  EXPECT_EQ(read_text("[]").value(), default_launcher_settings());
}

// One row per accepted or refused form; `check` looks at the accepted result.
struct ReadCase {
  std::string_view text;
  std::string_view error;  // empty: must be accepted
  std::function<bool(const LauncherSettings&)> check = [](const LauncherSettings&) { return true; };
};

TEST(SettingsModel, reading_forms) {
  const ReadCase cases[] = {
      {R"({"root_config_url": "m.example"})", "",
       [](const LauncherSettings& s) { return s.mirror_domain == "m.example"; }},
      {R"({"mirror_domain": "a", "root_config_url": "b"})", "duplicate field `mirror_domain`"},
      {R"({"concurrent_downloads": 0})", "",
       [](const LauncherSettings& s) { return s.concurrent_downloads == 0; }},
      {R"({"concurrent_downloads": 4294967295})", "",
       [](const LauncherSettings& s) { return s.concurrent_downloads == 4294967295u; }},
      {R"({"concurrent_downloads": -1})", "invalid value: integer `-1`"},
      {R"({"concurrent_downloads": 4.5})", "invalid type: floating point `4.5`"},
      {R"({"concurrent_downloads": 4294967296})", "invalid value"},
      {R"({"concurrent_downloads": "4"})", "invalid type: string \"4\""},
      {R"({"update_strategy": "Patch"})", "unknown variant `Patch`, expected `verify` or `patch`"},
      {R"({"update_strategy": {"verify": null}})", "",
       [](const LauncherSettings& s) { return s.update_strategy == UpdateStrategy::Verify; }},
      {R"({"update_strategy": {"verify": 1}})", "invalid type"},
      {R"({"update_strategy": {}})", "invalid type: map"},
      {R"({"last_known_official_install_path": null})", "",
       [](const LauncherSettings& s) { return !s.last_known_official_install_path; }},
      {R"({"last_known_official_install_path": "D:\\Games"})", "",
       [](const LauncherSettings& s) { return s.last_known_official_install_path == "D:\\Games"; }},
      {R"({"launch_option_selection": null})", "",
       [](const LauncherSettings& s) { return s.launch_option_selection.is_null(); }},
      {R"({"launch_option_selection": [1, {"x": [true]}]})", "",
       [](const LauncherSettings& s) { return s.launch_option_selection.size() == 2; }},
      {R"({"library_root": null})", "invalid type: null, expected a string"},
      {R"({"proxy_mode": null})", "invalid type: null, expected adjacently tagged enum ProxyMode"},
      {R"({"channels": {"LIVE": {}}})", "",
       [](const LauncherSettings& s) { return s.channels.at("LIVE") == PerChannelState{}; }},
      {R"({"channels": {"LIVE": null}})", "expected struct PerChannelState"},
      {R"({"channels": {"LIVE": [true, "1.2-live"]}})", "",
       [](const LauncherSettings& s) {
         return s.channels.at("LIVE").installed && s.channels.at("LIVE").version == "1.2-live";
       }},
      {R"({"channels": {"A": {"version": "1"}, "A": {"version": "2"}}})", "",
       [](const LauncherSettings& s) { return s.channels.at("A").version == "2"; }},
      {R"({"channels": {"A": [true, "", "", [], 5]}})", "invalid length 5"},
      {R"({"channels": {"A": {"installed_languages": ["zh", 1]}}})", "invalid type: integer `1`"},
      {R"({"channels": {"A": {"installed": true, "installed": false}}})",
       "duplicate field `installed`"},
      {R"({"channels": []})", "invalid type: sequence, expected a map"},
      {R"({"future_key": [1, {"deep": {"er": null}}], "selected_channel": "LIVE"})", "",
       [](const LauncherSettings& s) { return s.selected_channel == "LIVE"; }},
      {R"({"future_key": [1, })", "syntax error"},
      {R"([2, {"kind": "system"}])", "",
       [](const LauncherSettings& s) {
         return s.schema_version == 2 && s.proxy_mode == ProxyMode::system() &&
                s.mirror_domain == default_mirror_domain();
       }},
      {R"([1, {"kind": "none"}, "", "", "", 4, {}, null, null, "", "patch", false, true, 0])",
       "invalid length 14, expected struct LauncherSettings with 13 elements"},
      {R"("settings")", "invalid type: string \"settings\", expected struct LauncherSettings"},
      {R"({"launch_via_ea_app": 1})", "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = read_text(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.has_value()) << c.text << "\n" << r.error().message;
      EXPECT_TRUE(c.check(*r)) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos)
          << c.text << "\n" << r.error().message;
    }
  }
}

TEST(ProxyModeReading, accepted_and_refused_forms) {
  struct Case {
    std::string_view text;
    std::optional<ProxyMode> mode;  // none: refused
    std::string_view error = {};
  };
  const Case cases[] = {
      {R"({"url": "http://127.0.0.1:8080", "kind": "custom"})",
       ProxyMode::custom("http://127.0.0.1:8080")},
      {R"({"kind": "none", "url": null})", ProxyMode::none()},
      {R"({"kind": "none"})", ProxyMode::none()},
      {R"({"kind": "none", "extra": [1]})", ProxyMode::none()},
      {R"({"kind": {"system": null}})", ProxyMode::system()},
      {R"(["custom", "http://p:1"])", ProxyMode::custom("http://p:1")},
      {R"(["system", null])", ProxyMode::system()},
      {R"({"kind": "custom"})", std::nullopt, "missing field `url`"},
      {R"({"url": "x"})", std::nullopt, "missing field `kind`"},
      {R"({"kind": "None"})", std::nullopt, "unknown variant `None`, expected `system`, `custom`, or `none`"},
      {R"({"kind": "none", "kind": "system"})", std::nullopt, "duplicate field `kind`"},
      {R"({"kind": "custom", "url": "a", "url": "b"})", std::nullopt, "duplicate field `url`"},
      {R"({"kind": "none", "url": "x"})", std::nullopt, "invalid type"},
      {R"({"kind": "custom", "url": 5})", std::nullopt, "expected a string"},
      {R"("none")", std::nullopt, "expected adjacently tagged enum ProxyMode"},
      {R"(3)", std::nullopt, "expected adjacently tagged enum ProxyMode"},
      {R"(["none"])", std::nullopt, "invalid length 1"},
      {R"(["none", null, null])", std::nullopt, "invalid length 3"},
  };
  for (const auto& c : cases) {
    auto r = read_proxy_mode(json::parse(c.text).value());
    if (c.mode) {
      ASSERT_TRUE(r.has_value()) << c.text << "\n" << r.error().message;
      EXPECT_EQ(*r, *c.mode) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_NE(r.error().message.find(c.error), std::string::npos)
          << c.text << "\n" << r.error().message;
    }
  }
}

TEST(ProxyModeReading, credentials_are_redacted_for_display) {
  EXPECT_EQ(redact_proxy_url("http://user:secret@10.0.0.1:8080/x"), "http://***@10.0.0.1:8080/x");
  EXPECT_EQ(redact_proxy_url("socks5://a@b:1"), "socks5://***@b:1");
  EXPECT_EQ(redact_proxy_url("http://127.0.0.1:3128"), "http://127.0.0.1:3128");
  EXPECT_EQ(redact_proxy_url("user:pw@host:1"), "***@host:1");
  EXPECT_EQ(redact_proxy_url("http://host/path@x"), "http://host/path@x");
}

TEST(SettingsWriting, defaults_in_the_pretty_layout_byte_for_byte) {
  const std::string expected = std::string(R"({
  "schema_version": 1,
  "proxy_mode": {
    "kind": "none"
  },
  "mirror_domain": ")") + default_mirror_domain() + R"(",
  "library_root": "",
  "selected_channel": "",
  "concurrent_downloads": 4,
  "channels": {},
  "launch_option_selection": null,
  "last_known_official_install_path": null,
  "dashboard_api_url": ")" + default_dashboard_api_url() + R"(",
  "update_strategy": "patch",
  "download_hd_textures": false,
  "launch_via_ea_app": true
})";
  std::string text = write_launcher_settings(default_launcher_settings(), JsonLayout::Pretty).value();
  EXPECT_EQ(text, expected);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 16);  // seventeen lines, no final newline
}

TEST(SettingsWriting, a_full_record_in_the_compact_layout_byte_for_byte) {
  LauncherSettings s = default_launcher_settings();
  s.proxy_mode = ProxyMode::custom("http://127.0.0.1:8080");
  s.mirror_domain = "m.example";
  s.dashboard_api_url = "https://d.example/api";
  s.library_root = "D:\\游戏";
  s.channels["LIVE"] = PerChannelState{true, "1.2-live", "", {"zh", "en"}};
  s.launch_option_selection = json::to_any(json::parse(R"({"b": 1, "a": {"d": 2, "c": 3}})").value());
  s.last_known_official_install_path = "C:\\Q \"x\"";
  s.update_strategy = UpdateStrategy::Verify;
  EXPECT_EQ(write_launcher_settings(s, JsonLayout::Compact).value(),
            R"({"schema_version":1,"proxy_mode":{"kind":"custom","url":"http://127.0.0.1:8080"},)"
            R"("mirror_domain":"m.example","library_root":"D:\\游戏","selected_channel":"",)"
            R"("concurrent_downloads":4,"channels":{"LIVE":{"installed":true,"version":"1.2-live",)"
            R"("key":"","installed_languages":["zh","en"]}},"launch_option_selection":{"a":{"c":3,)"
            R"("d":2},"b":1},"last_known_official_install_path":"C:\\Q \"x\"",)"
            R"("dashboard_api_url":"https://d.example/api","update_strategy":"verify",)"
            R"("download_hd_textures":false,"launch_via_ea_app":true})");
}

TEST(SettingsWriting, what_is_written_reads_back_the_same) {
  LauncherSettings s = default_launcher_settings();
  s.proxy_mode = ProxyMode::system();
  s.channels["A"] = PerChannelState{false, "v", "k", {}};
  s.launch_option_selection = nlohmann::json::parse(R"([1.5, -2, "x", {"k": null}])");
  for (JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact}) {
    auto again = read_text(write_launcher_settings(s, layout).value());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, s);
  }
}

}  // namespace
}  // namespace qhv
