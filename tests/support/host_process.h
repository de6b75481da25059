// The headless host as a child process of a test: requests written to its standard input,
// answers and events read from its standard output, one JSON line each. The test target
// defines QHV_HOST_EXE as the host's path.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/eventually.h"

namespace qhv::test {

class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& env, const std::string& exe = QHV_HOST_EXE) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {exe};
    std::vector<char*> argv = {args[0].data(), nullptr};
    std::vector<std::string> env_text = env;
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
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

  // The next line of output, or "" when none came within the patience bound.
  std::string next_line() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(kPatience.count())) <= 0) return "";
      char chunk[4096];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The answer to `line`. Events that come first are passed over: the host may send one at
  // any time (an accelerator program running on the machine, for one).
  nlohmann::json request(const std::string& line) {
    send(line);
    for (;;) {
      const std::string answer = next_line();
      EXPECT_FALSE(answer.empty()) << "no answer to " << line;
      if (answer.empty()) return nlohmann::json();
      auto message = nlohmann::json::parse(answer);
      if (!message.contains("event")) return message;
    }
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

inline std::vector<std::string> env_for(const std::filesystem::path& root) {
  return {"HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
          "XDG_DATA_HOME=" + (root / "data").string(), "PATH=/usr/bin:/bin"};
}

}  // namespace qhv::test
