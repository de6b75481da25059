// The headless host as a child process of a test: requests written to its standard input,
// answers and events read from its standard output, one JSON line each. The test target
// defines QHV_HOST_EXE as the host's path (the default program).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/eventually.h"

namespace qhv::test {

class HostProcess {
 public:
#ifdef QHV_HOST_EXE
  explicit HostProcess(const std::vector<std::string>& env, const std::string& exe = QHV_HOST_EXE)
      : HostProcess(env, std::vector<std::string>{exe}) {}
#endif
  // `argv[0]` is the program's absolute path (a host run through `wine`: wine, then the .exe).
  HostProcess(const std::vector<std::string>& env, std::vector<std::string> argv) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env_text = env;
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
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

  // How long next_line waits for output before it gives up.
  void set_line_limit(std::chrono::milliseconds limit) { line_limit_ = limit; }

  // The next line of output, or "" when none came within the line limit (the patience bound unless set).
  std::string next_line() {
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(line_limit_.count())) <= 0) return "";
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

  // The host's peak resident memory so far (VmHWM), in bytes; 0 once it has ended.
  std::size_t peak_rss_bytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

  // The exit status, or -1 when the host did not end within `limit` (it is then killed) or
  // ended by a signal.
  int wait(std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    int status = 0;
    rusage usage{};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    while ((done = ::wait4(pid_, &status, WNOHANG, &usage)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (done == 0) {
      ::kill(pid_, SIGKILL);
      ::wait4(pid_, &status, 0, &usage);
      ADD_FAILURE() << "the host did not end within " << limit.count() << " ms";
      status = -1;
    }
    pid_ = -1;
    peak_rss_kib_ = usage.ru_maxrss;
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The host's peak resident memory, known once wait() has returned. The kernel carries the
  // spawning process's own peak across exec into this figure, so it is only the host's when
  // the caller stays small; peak_rss_bytes() (read while the host runs) has no such floor.
  long peak_rss_kib() const { return peak_rss_kib_; }

 private:
  pid_t pid_ = -1;
  long peak_rss_kib_ = 0;
  std::chrono::milliseconds line_limit_ = kPatience;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

inline std::vector<std::string> env_for(const std::filesystem::path& root) {
  return {"HOME=" + (root / "home").string(), "XDG_CONFIG_HOME=" + (root / "config").string(),
          "XDG_DATA_HOME=" + (root / "data").string(), "PATH=/usr/bin:/bin"};
}

}  // namespace qhv::test
