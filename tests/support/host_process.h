// The headless host as a child process of a test: requests written to its standard input,
// answers and events read from its standard output, one JSON line each. The test target
// defines QHV_HOST_EXE as the host's path (the default program).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/eventually.h"
#include "support/host_system.h"
#include "support/test_child.h"

namespace qhv::test {

class HostProcess {
 public:
#ifdef QHV_HOST_EXE
  explicit HostProcess(const std::vector<std::string>& env, const std::string& exe = QHV_HOST_EXE)
      : HostProcess(env, std::vector<std::string>{exe}) {}
#endif
  // `argv[0]` is the program's absolute path (a host run through `wine`: wine, then the .exe).
  HostProcess(const std::vector<std::string>& env, std::vector<std::string> argv)
      : child_({.argv = std::move(argv), .env = env, .io = ChildIo::Pipes}) {}
  // A host whose input ends leaves once its calls are answered; one that does not within a
  // few seconds is killed.
  ~HostProcess() {
    close_input();
    if (!waited_) child_.wait(std::chrono::seconds(5));
  }

  void send(const std::string& line) {
    ASSERT_TRUE(child_.write(line + "\n", kPatience)) << "the host took no input";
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
      const std::string chunk = child_.read(line_limit_);
      if (chunk.empty()) return "";
      buffer_ += chunk;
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

  void close_input() { child_.close_input(); }

  // The host's peak resident memory so far (Linux VmHWM, Windows' peak working set), in
  // bytes; 0 once it has ended.
  std::size_t peak_rss_bytes() const { return child_.peak_memory_bytes(); }

  // The exit status, or -1 when the host did not end within `limit` (it is then killed) or
  // ended without one (by a signal).
  int wait(std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    waited_ = true;
    const ChildExit end = child_.wait(limit);
    if (!end.ended) ADD_FAILURE() << "the host did not end within " << limit.count() << " ms";
    return end.code.value_or(-1);
  }

  // The host's peak resident memory, known once wait() has returned. On Linux the kernel
  // carries the spawning process's own peak across exec into this figure, so it is only the
  // host's when the caller stays small; peak_rss_bytes() (read while the host runs) has no
  // such floor.
  long peak_rss_kib() const { return static_cast<long>(child_.final_peak_memory_bytes() / 1024); }

 private:
  TestChild child_;
  bool waited_ = false;
  std::chrono::milliseconds line_limit_ = kPatience;
  std::string buffer_;
};

}  // namespace qhv::test
