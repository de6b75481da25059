// A platform of fakes for the game start and the EA app, a run time, and a driver that moves
// a ManualClock in 500 ms steps while a task sleeps on it.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/fake_registry.h"
#include "support/manual_clock.h"
#include "support/scheduled_processes.h"
#include "support/temp_dir.h"

namespace qhv::launch {

using namespace std::chrono_literals;

inline const platform::ProcessInfo kEaProcess{4242, "eadesktop.EXE", ""};

struct LaunchFixture {
  test::TempDir dir;
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  const test::ManualClock::time_point start = clock->now();
  std::shared_ptr<test::ScheduledProcesses> processes = std::make_shared<test::ScheduledProcesses>(clock);
  std::shared_ptr<test::FakeEnvironment> environment = std::make_shared<test::FakeEnvironment>();
  std::shared_ptr<test::FakeRegistry> registry = std::make_shared<test::FakeRegistry>();
  std::shared_ptr<test::FakeKnownFolders> known_folders = std::make_shared<test::FakeKnownFolders>();
  std::shared_ptr<test::FakeSpawner> spawner = std::make_shared<test::FakeSpawner>();
  async::Runtime runtime;

  LaunchFixture() { environment->vars["LOCALAPPDATA"] = (dir.path() / "local").string(); }

  std::filesystem::path marker_folder() const { return dir.path() / "local" / "Electronic Arts" / "EA Desktop"; }

  void add_marker(std::string_view name = "user_1.ini", std::string_view content = "1") const {
    std::filesystem::create_directories(marker_folder());
    std::ofstream(marker_folder() / name) << content;
  }

  platform::Platform platform() const {
    platform::Platform p;
    p.environment = environment;
    p.known_folders = known_folders;
    p.registry = registry;
    p.processes = processes;
    p.spawner = spawner;
    return p;
  }

  // Runs `task` and moves the clock 500 ms whenever it sleeps, calling `at` with the time each
  // step is about to reach before making it, until the task ends. Answers its result and the time it
  // took on the clock.
  template <class T>
  std::pair<T, std::chrono::milliseconds> drive(asio::awaitable<T> task,
                                                const std::function<void(std::chrono::milliseconds)>& at = {}) {
    auto done = asio::co_spawn(runtime.executor(), std::move(task), asio::use_future);
    while (done.wait_for(0s) != std::future_status::ready) {
      EXPECT_TRUE(test::eventually(
          [&] { return clock->sleepers() > 0 || done.wait_for(0s) == std::future_status::ready; }));
      if (done.wait_for(0s) == std::future_status::ready) break;
      if (at) at(elapsed() + 500ms);
      clock->advance(500ms);
    }
    auto value = done.get();
    return {std::move(value), elapsed()};
  }

  std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start);
  }
};

}  // namespace qhv::launch
