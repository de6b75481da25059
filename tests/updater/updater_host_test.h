// End to end through the headless host: the dashboard names an installer with its digest,
// the download completes and the script is written; how the call ends is the system's
// (updater_host_test_<system>.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "core/sha256.h"
#include "support/file_text.h"
#include "support/host_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace qhv::updater {

namespace fs = std::filesystem;
using nlohmann::json;

class UpdaterHost : public ::testing::Test {
 protected:
  // What the update call gave: its answer, if any came before the output ended, and every
  // progress event before it.
  struct Run {
    std::optional<json> answer;
    std::vector<json> progress;
  };

  static constexpr const char* kInstallerPath = "/files/QHV-Setup-0.37.0.exe";

  // The dashboard offers `installer` with its digest; the host's temporary folder is
  // dir_/tmp, and `extra` joins its variables.
  void offer(std::string installer, const std::vector<std::string>& extra = {}) {
    installer_ = std::move(installer);
    url_ = server_.url(kInstallerPath);
    server_.route(kInstallerPath, {.body = installer_});
    server_.route("/dashboard", {.body = json{{"code", "0000"},
                                              {"data", {{"launcher_update_url", url_},
                                                        {"launcher_update_sha256", sha256_hex(installer_)}}}}
                                             .dump()});
    const fs::path config = dir_.path() / "config" / "com.qhv-cn.launcher";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << json{{"dashboard_api_url", server_.url("/dashboard")}}.dump();
    fs::create_directories(dir_.path() / "tmp");
    env_ = test::env_for(dir_.path());
    // The temporary folder's variables are this test's own; the host gets its own folder.
    std::erase_if(env_, [](const std::string& entry) {
      std::string name = entry.substr(0, entry.find('='));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
      return name == "TMPDIR" || name == "TMP" || name == "TEMP";
    });
    const std::string temp = path_to_utf8(dir_.path() / "tmp");
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env_.push_back(std::string(name) + "=" + temp);
    env_.insert(env_.end(), extra.begin(), extra.end());
  }

  // Asks for the update and reads until its answer or the end of the host's output.
  Run run_update(test::HostProcess& host) {
    Run run;
    host.send(json{{"id", 1}, {"cmd", "download_and_apply_update"}, {"args", {{"url", url_}}}}.dump());
    for (;;) {
      const std::string line = host.next_line();
      if (line.empty()) return run;
      auto message = json::parse(line);
      if (!message.contains("event")) {
        run.answer = std::move(message);
        return run;
      }
      if (message["event"] == "update://progress") run.progress.push_back(message["payload"]);
    }
  }

  // The whole installer came, was kept under its own name, and the script was written as
  // UTF-16 with its byte order mark.
  void expect_downloaded_and_script_written(const Run& run) {
    ASSERT_FALSE(run.progress.empty());
    EXPECT_EQ(run.progress.back(), (json{{"bytes_done", installer_.size()},
                                         {"bytes_total", installer_.size()},
                                         {"phase", "installing"}}));
    const fs::path downloaded = dir_.path() / "tmp" / "qhv-cn-launcher-update" / "QHV-Setup-0.37.0.exe";
    EXPECT_TRUE(test::read_text(downloaded) == installer_) << "the downloaded installer differs";
    EXPECT_TRUE(test::read_text(dir_.path() / "tmp" / "qhv-cn-launcher-update.vbs").starts_with("\xFF\xFE"));
  }

  test::TempDir dir_;
  // The host trusts only the system's authorities, so this server is plain http: accepted
  // because the dashboard gives the installer's digest.
  test::LoopbackServer server_{test::LoopbackServer::Scheme::Http};
  std::string installer_;
  std::string url_;
  std::vector<std::string> env_;
};

}  // namespace qhv::updater
