// The headless host as a process: its folders come from the environment, and it speaks the
// page's messages as JSON lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

extern char** environ;

namespace qhv::app {
namespace {

namespace fs = std::filesystem;

class HostProcess {
 public:
  explicit HostProcess(const std::vector<std::string>& env) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {QHV_HOST_EXE};
    std::vector<char*> argv = {args[0].data(), nullptr};
    std::vector<std::string> env_text = env;
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, QHV_HOST_EXE, &actions, nullptr, argv.data(), envp.data()) != 0)
      std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~HostProcess() {
    close_input();
    if (from_ >= 0) ::close(from_);
    if (pid_ > 0) wait();
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next line of output, or "" when none came within 10 s.
  std::string next_line() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 10'000) <= 0) return "";
      char chunk[4096];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  nlohmann::json request(const std::string& line) {
    send(line);
    const std::string answer = next_line();
    EXPECT_FALSE(answer.empty()) << "no answer to " << line;
    return answer.empty() ? nlohmann::json() : nlohmann::json::parse(answer);
  }

  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }

  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

std::vector<std::string> env_for(const fs::path& root) {
  return {"HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
          "XDG_DATA_HOME=" + (root / "data").string(), "PATH=/usr/bin:/bin"};
}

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

TEST(Host, serves_the_launch_option_catalogue_composition_and_checks) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  auto catalog = host.request(R"({"id":1,"cmd":"get_launch_option_catalog","args":{}})");
  EXPECT_EQ(catalog["ok"], true);
  EXPECT_EQ(catalog["value"]["categories"].size(), 5u);
  ASSERT_EQ(catalog["value"]["entries"].size(), 20u);
  EXPECT_EQ(catalog["value"]["entries"][18]["kind"]["choices"][2][1], "日语（需额外语音包）");
  const std::string host_name = catalog["value"]["entries"][1]["default_value"]["value"];

  EXPECT_EQ(host.request(R"({"id":2,"cmd":"compose_launch_args_cmd","args":{"selection":)"
                         R"({"items":{"fps_max":[true,["int",144]],"skip_intro":{"enabled":false}}}}})"),
            nlohmann::json({{"id", 2},
                            {"ok", true},
                            {"value",
                             {"-language", "schinese", "+vasel_matchmaking_hostname", host_name,
                              "+fps_max", "144"}}}));
  auto issues = host.request(
      R"({"id":3,"cmd":"validate_launch_args_cmd","args":{"selection":[{"resolution":[true,)"
      R"(["int_pair",[2560,1080]]]}]}})");
  ASSERT_EQ(issues["value"].size(), 1u) << issues.dump();
  EXPECT_EQ(issues["value"][0]["severity"], "caution");
  EXPECT_EQ(issues["value"][0]["related_option_ids"], nlohmann::json({"resolution"}));
  EXPECT_TRUE(issues["value"][0]["message_zh"].get<std::string>().starts_with(
      "2560x1080 不是常见原生分辨率"));

  // A malformed selection is refused before any command runs, the game launch included.
  for (std::string cmd : {"compose_launch_args_cmd", "launch_game_cmd"}) {
    auto refused = host.request(R"({"id":4,"cmd":")" + cmd +
                                R"(","args":{"channel":"LIVE","selection":{"items":{"fov_scale":)"
                                R"({"enabled":true,"value":{"type":"int","value":90.5}}}}}})");
    EXPECT_EQ(refused["error"], "invalid args `selection` for command `" + cmd +
                                    "`: invalid type: floating point `90.5`, expected i32");
  }
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

TEST(Host, ends_with_status_101_when_there_is_no_configuration_folder) {
  HostProcess host({"PATH=/usr/bin:/bin"});
  host.close_input();
  EXPECT_EQ(host.wait(), 101);
}

// A game folder of a fresh environment whose qvgame.exe is `body`, and the settings that
// point at it.
fs::path place_game(HostProcess& host, const fs::path& root, std::string_view body, bool via_ea_app) {
  const fs::path game = root / "lib" / "QHV Library" / "LIVE";
  fs::create_directories(game);
  { std::ofstream(game / "qvgame.exe") << body; }
  ::chmod((game / "qvgame.exe").c_str(), 0755);
  nlohmann::json save = {{"id", 1}, {"cmd", "save_settings"}};
  save["args"]["settings"] = {{"library_root", (root / "lib").string()}, {"launch_via_ea_app", via_ea_app}};
  EXPECT_EQ(host.request(save.dump())["ok"], true);
  return game;
}

TEST(Host, starts_the_game_and_tells_the_page_when_it_ends) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  const fs::path game = place_game(host, dir.path(),
                                   "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > args.txt\necho noise\nexit 3\n", false);
  host.send(R"({"id":2,"cmd":"launch_game_cmd","args":{"channel":"live","installDirOverride":null,)"
            R"("selection":{"items":{"vasel_hostname":[true,["string","mm 服务器 \"q\""]]}}}})");
  // The answer and the end of so short a game may come in either order.
  nlohmann::json answer;
  std::string exited;
  for (int i = 0; i < 2; ++i) {
    const std::string line = host.next_line();
    ASSERT_FALSE(line.empty());
    if (line.starts_with(R"({"event")")) {
      exited = line;
    } else {
      answer = nlohmann::json::parse(line);
    }
  }
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  ASSERT_TRUE(answer["value"].is_number_unsigned());
  // Key order is part of the payload.
  EXPECT_EQ(exited, R"({"event":"launch://exited","payload":{"pid":)" + answer["value"].dump() +
                        R"(,"code":3,"success":false}})");
  std::ifstream in(game / "args.txt");
  std::stringstream args;
  args << in.rdbuf();
  EXPECT_NE(args.str().find("[mm 服务器 \"q\"]\n"), std::string::npos) << args.str();
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

TEST(Host, a_game_that_cannot_run_here_is_a_start_error) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  place_game(host, dir.path(), "MZ\x90 not a program of this system", false);
  auto answer = host.request(R"({"id":2,"cmd":"launch_game_cmd","args":{"channel":"LIVE","selection":{"items":{}}}})");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"]["kind"], "other");
  const std::string message = answer["error"]["message"];
  EXPECT_TRUE(message.starts_with("启动 qvgame.exe 失败: ")) << message;
  EXPECT_GT(message.size(), std::string("启动 qvgame.exe 失败: ").size());
}

TEST(Host, without_the_ea_app_the_launch_is_refused) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  place_game(host, dir.path(), "#!/bin/sh\ntouch ran\n", true);
  // The gate waits its full 5 s on the real clock.
  auto answer = host.request(R"({"id":2,"cmd":"launch_game_cmd","args":{"channel":"LIVE","selection":{"items":{}}}})");
  EXPECT_EQ(answer.dump(),
            nlohmann::json::parse(R"({"id":2,"ok":false,"error":{"kind":"other","message":)"
                                  R"("EA App 未运行。请手动打开 EA App，或重启启动器后再试。"}})")
                .dump());
  EXPECT_FALSE(fs::exists(dir.path() / "lib" / "QHV Library" / "LIVE" / "ran"));
}

}  // namespace
}  // namespace qhv::app
