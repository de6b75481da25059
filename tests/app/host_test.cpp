// The headless host as a process: its folders come from the environment, and it speaks the
// page's messages as JSON lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "support/host_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace qhv::app {
namespace {

namespace fs = std::filesystem;

using test::env_for;
using test::HostProcess;

TEST(Host, serves_the_real_back_end_in_folders_of_its_environment) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  EXPECT_EQ(host.request(R"({"id":1,"cmd":"get_launcher_version","args":{}})"),
            nlohmann::json::parse(R"({"id":1,"ok":true,"value":{"current":"0.36.8"}})"));
  EXPECT_EQ(
      host.request(
          R"({"id":2,"cmd":"save_settings","args":{"settings":{"selected_channel":"LIVE"}}})"),
      nlohmann::json::parse(R"({"id":2,"ok":true,"value":null})"));
  auto loaded = host.request(R"({"id":3,"cmd":"load_settings","args":{}})");
  EXPECT_EQ(loaded["value"]["selected_channel"], "LIVE");
  EXPECT_EQ(host.request(R"({"id":4,"cmd":"nope","args":{}})"),
            nlohmann::json::parse(R"({"id":4,"ok":false,"error":"Command nope not found"})"));
  EXPECT_EQ(host.request(R"({"id":5,"cmd":"cancel_install","args":{"jobId":"x"}})")["value"],
            false);

  // A call still running when the input ends is answered before the host leaves.
  host.send(R"({"id":6,"cmd":"start_repair","args":{"channel":"LIVE"}})");
  host.close_input();
  auto last = nlohmann::json::parse(host.next_line());
  EXPECT_EQ(last["id"], 6);
  EXPECT_EQ(last["error"]["kind"], "settings");  // no library root in a fresh environment
  EXPECT_EQ(host.wait(), 0);

  const fs::path settings = dir.path() / "config" / "com.qhv-cn.launcher" / "settings.json";
  std::ifstream in(settings);
  EXPECT_EQ(nlohmann::json::parse(in)["selected_channel"], "LIVE");
  EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "com.qhv-cn.launcher" / "logs"));
}

TEST(Host, answers_every_hostile_line_and_keeps_serving) {
  using namespace std::string_literals;
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  struct Case {
    std::string line;
    std::string error_starts;
  };
  const Case cases[] = {
      {std::string(1024 * 1024, '['),
       "invalid IPC message: nesting deeper than 256 levels at line 1 column 257"},
      {R"({"id":1,"cmd":"load_settings","args":)" + std::string(1024 * 1024, '['),
       "invalid IPC message: nesting deeper than 256 levels"},
      {R"({"id":2,"cmd":"get_launcher_version"})"s + "\0x"s,
       "invalid IPC message: unexpected NUL byte at line 1 column 38"},
      {"not json", "invalid IPC message: syntax error"},
      {R"({"id":-4,"cmd":"load_settings"})", "invalid IPC message: no numeric id"},
      {std::string(17 * 1024 * 1024, ' '),
       "invalid IPC message: document of 17825792 bytes is larger than the limit of 16777216 "
       "bytes"},
  };
  for (const Case& c : cases) {
    auto answer = host.request(c.line);
    EXPECT_TRUE(answer["id"].is_null()) << answer.dump();
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(c.error_starts)) << answer.dump();
  }
  EXPECT_EQ(host.request(R"({"id":9,"cmd":"get_launcher_version","args":{}})"),
            nlohmann::json::parse(R"({"id":9,"ok":true,"value":{"current":"0.36.8"}})"));
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

TEST(Host, ends_with_status_101_when_there_is_no_configuration_folder) {
  HostProcess host({"PATH=/usr/bin:/bin"});
  host.close_input();
  EXPECT_EQ(host.wait(), 101);
}

}  // namespace
}  // namespace qhv::app
