// End to end through the headless host: a process running under an accelerator's name is
// reported by the command and by the watcher's event, and a ping reaches a local listener.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "platform/Processes.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace qhv::net {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A program that does nothing, running under another name until the test ends
// (host_system.h: no longer than the test program, should that be killed).
class NamedSleeper {
 public:
  NamedSleeper(const fs::path& folder, const std::string& name)
      : child_({.argv = test::sleeper_command(folder / name), .env = test::system_variables(),
                .errors = test::ChildErrors::Null}) {}
  std::uint32_t pid() const { return child_.pid(); }

 private:
  test::TestChild child_;
};

// Whether `list` names the accelerator by a process of that name: ours, or one of the same
// name that another program left running on the machine (one entry a name is reported).
bool reports_accelerator(const json& list, const json& ours) {
  const auto running = platform::make_system_processes()->list();
  for (const auto& entry : list) {
    if (entry["name"] != ours["name"] || entry["process_name"] != ours["process_name"]) continue;
    if (entry["pid"] == ours["pid"]) return true;
    if (!running) continue;
    for (const platform::ProcessInfo& p : *running) {
      if (p.pid == entry["pid"] && p.name == "UUBooster.exe") return true;
    }
  }
  return false;
}

TEST(NetHost, an_accelerator_process_is_reported_and_a_ping_connects) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "bin");
  NamedSleeper accelerator(dir.path() / "bin", "UUBooster.exe");
  const json expected_entry = {{"name", "UU加速器"}, {"process_name", "uubooster.exe"}, {"pid", accelerator.pid()}};

  asio::io_context io;
  asio::ip::tcp::acceptor listener(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));

  test::HostProcess host(test::env_for(dir.path()));
  host.send(R"({"id":1,"cmd":"detect_accelerators_cmd","args":{}})");
  host.send(R"({"id":2,"cmd":"ping_host","args":{"host":" 127.0.0.1 ","port":)" +
            std::to_string(listener.local_endpoint().port()) + "}}");

  // The answers and the watcher's first event, in whatever order they come.
  std::optional<json> detected, pinged, changed;
  while (!detected || !pinged || !changed) {
    const std::string line = host.next_line();
    ASSERT_FALSE(line.empty()) << "the host went quiet";
    auto message = json::parse(line);
    if (message.contains("event")) {
      if (message["event"] == "accelerator://changed") changed = message["payload"];
    } else if (message["id"] == 1) {
      detected = message;
    } else if (message["id"] == 2) {
      pinged = message;
    }
  }
  ASSERT_EQ((*detected)["ok"], true);
  EXPECT_TRUE(reports_accelerator((*detected)["value"], expected_entry)) << detected->dump();
  EXPECT_TRUE(reports_accelerator(*changed, expected_entry)) << changed->dump();
  EXPECT_EQ((*pinged)["value"]["ok"], true) << pinged->dump();
  EXPECT_TRUE((*pinged)["value"]["latency_ms"].is_number_unsigned());

  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace qhv::net
