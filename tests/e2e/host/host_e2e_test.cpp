// The headless host end to end over its JSON lines: a channel installed from a loopback HTTPS
// mirror, a zip imported, and answers of the command table. The same cases run against the
// Linux host and, when QHV_E2E_WINE_HOST names a Windows build's qhv-launcher-host.exe,
// against that program under Wine (scripts/wine-e2e.sh sets it up: a Wine prefix, and the
// test CA in the system's store, which is all that Windows' TLS trusts).
#include <gmock/gmock.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "support/eventually.h"
#include "support/host_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/zip_builder.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

enum class HostKind { Linux, Wine };

void PrintTo(HostKind kind, std::ostream* out) { *out << (kind == HostKind::Wine ? "wine" : "linux"); }

std::string env_or(const char* name, std::string fallback = "") {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

std::vector<HostKind> hosts_under_test() {
  std::vector<HostKind> kinds{HostKind::Linux};
  if (!env_or("QHV_E2E_WINE_HOST").empty()) kinds.push_back(HostKind::Wine);
  return kinds;
}

// The CA of the run: the one the script put into the system's store, else this binary's own.
const TestCa& e2e_ca() {
  static const TestCa ca = [] {
    const std::string dir = env_or("QHV_E2E_CA_DIR");
    return dir.empty() ? shared_test_ca() : TestCa::in(dir);
  }();
  return ca;
}

// What one host run sent back: answers by request id, the final phase of each job, log lines.
struct Transcript {
  std::map<int, json> answers;
  std::map<std::string, json> finals;
  std::vector<std::string> logs;
};

class HostE2e : public ::testing::TestWithParam<HostKind> {
 protected:
  void SetUp() override {
    if (wine()) {
      const std::string exe = env_or("QHV_E2E_WINE_HOST");
      ASSERT_TRUE(fs::is_regular_file(exe)) << "QHV_E2E_WINE_HOST names " << exe
                                            << ", which does not exist: build the windows-wine preset first";
      ASSERT_FALSE(env_or("WINEPREFIX").empty()) << "run the Wine half through scripts/wine-e2e.sh";
      // The Windows host keeps its settings in the prefix's roaming folder, shared by every
      // test of the run: each starts without them.
      const passwd* user = ::getpwuid(::getuid());
      ASSERT_NE(user, nullptr);
      fs::remove_all(fs::path(env_or("WINEPREFIX")) / "drive_c" / "users" / user->pw_name / "AppData" / "Roaming" /
                     "com.qhv-cn.launcher");
    }
  }

  bool wine() const { return GetParam() == HostKind::Wine; }

  std::unique_ptr<HostProcess> start_host() {
    std::vector<std::string> env;
    std::vector<std::string> argv;
    if (wine()) {
      env = {"PATH=" + env_or("PATH", "/usr/bin:/bin"), "HOME=" + env_or("HOME", "/root"),
             "WINEPREFIX=" + env_or("WINEPREFIX"), "WINEDEBUG=" + env_or("WINEDEBUG", "-all"),
             "WINEDLLOVERRIDES=" + env_or("WINEDLLOVERRIDES", "mscoree,mshtml="),
             // Wine names the Linux files it opens in the locale's character set: without a
             // UTF-8 locale, a file named in Chinese cannot be reached from Windows at all.
             "LC_ALL=C.UTF-8"};
      argv = {env_or("QHV_E2E_WINE", "/usr/bin/wine"), env_or("QHV_E2E_WINE_HOST")};
    } else {
      env = env_for(dir.path());
      env.push_back("QHV_TEST_CA_FILE=" + e2e_ca().ca_file.string());
      argv = {QHV_TEST_HOST_EXE};
    }
    auto host = std::make_unique<HostProcess>(env, std::move(argv));
    // Only a hang should reach it: a Wine start on a loaded machine takes seconds.
    host->set_line_limit(kPatience);
    return host;
  }

  // A path as the host under test names it: under Wine, on drive Z:, which is the root.
  std::string host_path(const fs::path& path) const {
    if (!wine()) return path.string();
    std::string text = "Z:" + path.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  }
  // The same path with forward slashes, as messages write it.
  std::string slash_path(const fs::path& path) const { return wine() ? "Z:" + path.string() : path.string(); }

  // Reads lines until the answers to `ids` have come and every job they started has ended.
  static Transcript collect(HostProcess& host, const std::vector<int>& ids) {
    Transcript t;
    auto done = [&] {
      for (int id : ids) {
        auto it = t.answers.find(id);
        if (it == t.answers.end()) return false;
        if (it->second["ok"] == true && it->second["value"].is_string() &&
            !t.finals.contains(it->second["value"].get<std::string>()))
          return false;
      }
      return true;
    };
    while (!done()) {
      const std::string line = host.next_line();
      if (line.empty()) {
        ADD_FAILURE() << "the host went quiet";
        break;
      }
      const json message = json::parse(line);
      if (!message.contains("event")) {
        t.answers[message["id"].get<int>()] = message;
        continue;
      }
      const json& payload = message["payload"];
      if (message["event"] == "install://log") t.logs.push_back(payload["message"]);
      if (message["event"] != "install://progress") continue;
      const std::string phase = payload["phase"]["phase"];
      if (phase == "complete" || phase == "failed" || phase == "cancelled")
        t.finals[payload["job_id"]] = payload["phase"];
    }
    return t;
  }

  static json call(HostProcess& host, int id, const std::string& cmd, json args) {
    host.send(json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}}.dump());
    return collect(host, {id}).answers[id];
  }

  TempDir dir;
};

// One request and what its answer must hold: at each JSON pointer ("" for the whole answer)
// the value given.
struct Exchange {
  std::string request;
  std::vector<std::pair<std::string, json>> expected;
};

TEST_P(HostE2e, answers_the_command_table_with_the_same_kinds_and_texts) {
  const std::string version = QHV_LAUNCHER_VERSION;
  const Exchange exchanges[] = {
      {R"({"id":1,"cmd":"get_launcher_version","args":{}})",
       {{"", {{"id", 1}, {"ok", true}, {"value", {{"current", version}}}}}}},
      {R"({"id":2,"cmd":"nope","args":{}})", {{"", {{"id", 2}, {"ok", false}, {"error", "Command nope not found"}}}}},
      {R"({"id":3,"cmd":"validate_install_path","args":{}})",
       {{"/error", "invalid args `path` for command `validate_install_path`: command validate_install_path missing "
                   "required key path"}}},
      {R"({"id":4,"cmd":"cancel_install","args":{"jobId":"x"}})", {{"", {{"id", 4}, {"ok", true}, {"value", false}}}}},
      {R"({"id":5,"cmd":"save_settings","args":{"settings":{"selected_channel":"PTU","concurrent_downloads":3}}})",
       {{"", {{"id", 5}, {"ok", true}, {"value", nullptr}}}}},
      {R"({"id":6,"cmd":"load_settings","args":{}})",
       {{"/ok", true}, {"/value/selected_channel", "PTU"}, {"/value/concurrent_downloads", 3}}},
      // No library root in a fresh environment.
      {R"({"id":7,"cmd":"start_repair","args":{"channel":"LIVE"}})",
       {{"", {{"id", 7}, {"ok", false}, {"error", {{"kind", "settings"}, {"message", "设置错误: 尚未配置安装根目录"}}}}}}},
      {R"({"id":8,"cmd":"save_settings","args":{"settings":{"concurrent_downloads":"many"}}})",
       {{"/ok", false}, {"/error", "invalid args `settings` for command `save_settings`: invalid type: string "
                                   "\"many\", expected u32"}}},
      {"not json", {{"/id", nullptr}, {"/ok", false}}},
  };
  auto host = start_host();
  for (const Exchange& e : exchanges) {
    const json answer = host->request(e.request);
    for (const auto& [pointer, value] : e.expected) {
      const json::json_pointer at(pointer);
      const json got = answer.contains(at) ? answer.at(at) : json("<no value at " + pointer + ">");
      EXPECT_EQ(got, value) << e.request << " -> " << answer.dump();
    }
  }
  host->close_input();
  EXPECT_EQ(host->wait(), 0);
}

TEST_P(HostE2e, installs_a_channel_from_the_mirror_to_complete) {
  LoopbackServer server(LoopbackServer::Scheme::Https, e2e_ca());
  struct File {
    std::string path;
    std::string body;
  };
  const std::vector<File> files = {{"qvgame.exe", "MZ game"},
                                   {"paks/common.rpak", LoopbackServer::pattern(3 << 20)},
                                   {"paks/说明.txt", "中文说明"}};
  json manifest = {{"files", json::array()}, {"game_version", "1.0.0-live"}};
  for (const File& f : files) {
    Route r;
    r.body = f.body;
    server.route("/launcher/live_game/" + f.path, r);
    manifest["files"].push_back({{"path", f.path}, {"checksum", sha256_hex(f.body)}, {"size", f.body.size()}});
  }
  Route m;
  m.body = manifest.dump();
  server.route("/launcher/live_game/checksums.json", m);

  const fs::path library = dir.path() / "lib";
  auto host = start_host();
  // The dashboard is asked for a download host and has none (404): the mirror serves, and no
  // name outside the machine is looked up.
  const json settings = {{"library_root", host_path(library)},
                         {"mirror_domain", "127.0.0.1:" + std::to_string(server.port())},
                         {"dashboard_api_url", server.url("/dashboard")},
                         {"concurrent_downloads", 2}};
  ASSERT_EQ(call(*host, 1, "save_settings", {{"settings", settings}})["ok"], true);
  host->send(R"({"id":2,"cmd":"start_online_install","args":{"channel":"LIVE"}})");
  Transcript t = collect(*host, {2});
  ASSERT_EQ(t.answers[2]["ok"], true) << t.answers[2].dump();
  EXPECT_EQ(t.finals[t.answers[2]["value"]], json({{"phase", "complete"}})) << ::testing::PrintToString(t.logs);

  const fs::path game = library / "QHV Library" / "LIVE";
  for (const File& f : files) EXPECT_EQ(zipfx::read_file(game / fs::path(f.path)), f.body) << f.path;
  EXPECT_THAT(t.logs, ::testing::Contains("安装目录: " + slash_path(game)));
  for (const RequestRecord& r : server.requests()) {
    EXPECT_EQ(r.header("User-Agent"), "QHV-Launcher-CN/" QHV_LAUNCHER_VERSION) << r.path;
  }
  const json loaded = call(*host, 3, "load_settings", json::object());
  EXPECT_EQ(loaded["value"]["channels"]["LIVE"]["installed"], true) << loaded.dump();
  EXPECT_EQ(loaded["value"]["channels"]["LIVE"]["version"], "1.0.0-live");
  host->close_input();
  EXPECT_EQ(host->wait(), 0);
}

TEST_P(HostE2e, refuses_a_mirror_whose_certificate_no_trusted_authority_signed) {
  if (wine()) {
    GTEST_SKIP() << "Wine 8's Schannel does not check server certificates when Windows is asked to "
                    "(SCH_CRED_AUTO_CRED_VALIDATION): it accepts any CA and any host name, so only "
                    "Windows itself shows this refusal";
  }
  const TestCa stranger = TestCa::create(dir.path() / "stranger-ca");
  LoopbackServer server(LoopbackServer::Scheme::Https, stranger);
  Route m;
  m.body = R"({"files":[],"game_version":"1.0"})";
  server.route("/launcher/live_game/checksums.json", m);
  auto host = start_host();
  const json settings = {{"library_root", host_path(dir.path() / "lib")},
                         {"mirror_domain", "127.0.0.1:" + std::to_string(server.port())},
                         {"dashboard_api_url", server.url("/dashboard")}};
  ASSERT_EQ(call(*host, 1, "save_settings", {{"settings", settings}})["ok"], true);
  host->send(R"({"id":2,"cmd":"start_online_install","args":{"channel":"LIVE"}})");
  Transcript t = collect(*host, {2});
  ASSERT_EQ(t.answers[2]["ok"], true) << t.answers[2].dump();
  EXPECT_EQ(t.finals[t.answers[2]["value"]]["phase"], "failed") << ::testing::PrintToString(t.logs);
  // The handshake fails before any request is sent.
  EXPECT_TRUE(server.requests().empty());
  host->close_input();
  EXPECT_EQ(host->wait(), 0);
}

json import_args(const std::string& root, const char* type, const std::string& source) {
  return {{"installRoot", root}, {"source", {{"type", type}, {"path", source}}}, {"verifyAfter", false}};
}

TEST_P(HostE2e, imports_a_zip_to_complete) {
  const fs::path root = dir.path() / "Games";
  const fs::path archive = dir.path() / "离线包.zip";
  const std::string pak = zipfx::sample_content(300'000, 4);
  zipfx::ZipFixtureEntry chinese_name;
  chinese_name.name = "QHV Library/PTE/paks/数据.rpak";
  chinese_name.data = pak;
  chinese_name.utf8 = true;
  zipfx::ZipBuilder()
      .add("QHV Library/PTE/qvgame.exe", "pte exe")
      .add(chinese_name)
      .add("QHV Launcher/a.txt", "a", zipfx::methods::kStored)
      .write(archive);

  auto host = start_host();
  host->send(json{{"id", 1}, {"cmd", "start_offline_import"}, {"args", import_args(host_path(root), "zip", host_path(archive))}}
                 .dump());
  Transcript t = collect(*host, {1});
  ASSERT_EQ(t.answers[1]["ok"], true) << t.answers[1].dump();
  EXPECT_EQ(t.finals[t.answers[1]["value"]]["phase"], "complete") << t.finals[t.answers[1]["value"]].dump();
  EXPECT_EQ(zipfx::read_file(root / "QHV Library/PTE/paks/数据.rpak"), pak);
  EXPECT_EQ(zipfx::read_file(root / "QHV Launcher/a.txt"), "a");

  const json loaded = call(*host, 2, "load_settings", json::object());
  EXPECT_EQ(loaded["value"]["selected_channel"], "PTE") << loaded.dump();
  // The import records its root with forward slashes on every system.
  std::string recorded = host_path(root);
  std::replace(recorded.begin(), recorded.end(), '\\', '/');
  EXPECT_EQ(loaded["value"]["library_root"], recorded);
  EXPECT_EQ(loaded["value"]["channels"]["PTE"]["installed"], true);
  host->close_input();
  EXPECT_EQ(host->wait(), 0);
}

TEST_P(HostE2e, a_file_given_as_a_package_folder_is_refused_with_its_path) {
  const fs::path file = dir.path() / "包" / "not a folder.zip";
  fs::create_directories(file.parent_path());
  zipfx::write_file(file, "x");
  auto host = start_host();
  host->send(json{{"id", 1},
                  {"cmd", "start_offline_import"},
                  {"args", import_args(host_path(dir.path() / "Games"), "directory", host_path(file))}}
                 .dump());
  Transcript t = collect(*host, {1});
  ASSERT_EQ(t.answers[1]["ok"], true) << t.answers[1].dump();
  EXPECT_EQ(t.finals[t.answers[1]["value"]], json({{"phase", "failed"}, {"reason", "路径无效: " + slash_path(file) + " 不是一个目录"}}));
  host->close_input();
  EXPECT_EQ(host->wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostE2e, ::testing::ValuesIn(hosts_under_test()),
                         [](const ::testing::TestParamInfo<HostKind>& param) {
                           return ::testing::PrintToString(param.param);
                         });

}  // namespace
}  // namespace qhv::test
