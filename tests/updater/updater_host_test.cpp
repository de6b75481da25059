// End to end through the headless host: the dashboard names an installer with its digest,
// the download completes, the script is written, and on Linux the call ends with the missing
// Script Host while the launcher goes on answering.
#include <gtest/gtest.h>

#include <fstream>

#include "core/sha256.h"
#include "support/file_text.h"
#include "support/host_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace qhv::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(UpdaterHost, the_download_completes_and_linux_reports_no_script_host) {
  test::TempDir dir;
  // The host trusts only the system's authorities, so this server is plain http: accepted
  // because the dashboard gives the installer's digest.
  test::LoopbackServer server(test::LoopbackServer::Scheme::Http);
  const std::string installer = test::LoopbackServer::pattern(300'000);
  const std::string url = server.url("/files/QHV-Setup-0.37.0.exe");
  server.route("/files/QHV-Setup-0.37.0.exe", {.body = installer});
  server.route("/dashboard",
               {.body = json{{"code", "0000"},
                             {"data", {{"launcher_update_url", url}, {"launcher_update_sha256", sha256_hex(installer)}}}}
                            .dump()});
  const fs::path config = dir.path() / "config" / "com.qhv-cn.launcher";
  fs::create_directories(config);
  std::ofstream(config / "settings.json") << json{{"dashboard_api_url", server.url("/dashboard")}}.dump();
  fs::create_directories(dir.path() / "tmp");
  auto env = test::env_for(dir.path());
  env.push_back("TMPDIR=" + (dir.path() / "tmp").string());

  test::HostProcess host(env);
  host.send(json{{"id", 1}, {"cmd", "download_and_apply_update"}, {"args", {{"url", url}}}}.dump());
  std::optional<json> answer;
  std::vector<json> progress;
  while (!answer) {
    const std::string line = host.next_line();
    ASSERT_FALSE(line.empty()) << "the host went quiet";
    auto message = json::parse(line);
    if (message.contains("event")) {
      if (message["event"] == "update://progress") progress.push_back(message["payload"]);
    } else {
      answer = message;
    }
  }
  EXPECT_EQ((*answer)["id"], 1);
  EXPECT_EQ((*answer)["error"], (json{{"kind", "other"}, {"message", "启动更新助手失败: 此系统没有 Windows Script Host"}}))
      << answer->dump();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (json{{"bytes_done", installer.size()}, {"bytes_total", installer.size()}, {"phase", "installing"}}));

  const fs::path downloaded = dir.path() / "tmp" / "qhv-cn-launcher-update" / "QHV-Setup-0.37.0.exe";
  EXPECT_EQ(test::read_text(downloaded), installer);
  EXPECT_TRUE(test::read_text(dir.path() / "tmp" / "qhv-cn-launcher-update.vbs").starts_with("\xFF\xFE"));

  // Still running.
  auto version = host.request(R"({"id":2,"cmd":"get_launcher_version","args":{}})");
  EXPECT_EQ(version["id"], 2);
  EXPECT_EQ(version["ok"], true) << version.dump();
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace qhv::updater
