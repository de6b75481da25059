// A command environment over fake platform facilities, a run time for task commands and a
// blocking pool for blocking ones, and a way to call a command and wait for its answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "commands/command_table.h"
#include "commands/dispatch.h"
#include "state/app_state.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/recording_exit.h"
#include "support/temp_dir.h"

namespace qhv::test {

struct Answered {
  commands::CommandAnswer answer;
  std::thread::id thread;
};

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    folders->folders[platform::KnownFolder::RoamingAppData] = dir.path() / "roaming";
    folders->folders[platform::KnownFolder::LocalAppData] = dir.path() / "local";
    auto handle = std::make_shared<commands::AppHandle>(runtime.blocking_executor(),
                                                        std::make_shared<RecordingAppExit>());
    handle->identifier = "com.qhv-cn.launcher";
    handle->platform.environment = std::make_shared<FakeEnvironment>();
    handle->platform.known_folders = folders;
    handle->platform.opener = opener;
    handle->platform.processes = processes;
    handle->runtime = runtime.executor();
    app = handle;
    auto http = new_http_client_state("QHV-Launcher-CN/0.36.8", ProxyMode::none());
    if (!http) ADD_FAILURE() << http.error().display();
    state =
        std::make_shared<AppState>(new_app_state(default_launcher_settings(), std::move(*http),
                                                  dir.path() / "roaming" / "com.qhv-cn.launcher"));
  }

  commands::CommandEnv env() const { return {app, state}; }

  // The call's parsed argument object (any JSON text).
  static json::Value args_of(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) ADD_FAILURE() << parsed.error().message;
    return parsed ? *parsed : json::Value{};
  }

  // Dispatches `name` over `table` and waits for the answer. `taken` tells whether the
  // dispatcher knew the name (no answer is then awaited when it did not).
  Answered call_in(std::span<const commands::CommandRow> table, std::string name,
                   std::string_view args, bool bytes = false, bool* taken = nullptr) {
    auto promise = std::make_shared<std::promise<Answered>>();
    auto future = promise->get_future();
    commands::CommandCall call;
    call.name = std::move(name);
    call.args = args_of(args);
    call.bytes_payload = bytes;
    call.respond = [promise](commands::CommandAnswer a) {
      promise->set_value({std::move(a), std::this_thread::get_id()});
    };
    const bool known = commands::dispatch_command(table, env(), std::move(call));
    if (taken != nullptr) *taken = known;
    if (!known) return {};
    if (future.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    return future.get();
  }

  Answered call(std::string name, std::string_view args, bool bytes = false) {
    return call_in(commands::command_table(), std::move(name), args, bytes);
  }

  TempDir dir;
  std::shared_ptr<FakeKnownFolders> folders = std::make_shared<FakeKnownFolders>();
  std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
  std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
  async::Runtime runtime{{.blocking_threads = 1}};
  std::shared_ptr<const commands::AppHandle> app;
  std::shared_ptr<AppState> state;
};

// The JSON text of a plain-text rejection.
inline std::string text_rejection(std::string_view text) {
  return nlohmann::json(text).dump();
}

}  // namespace qhv::test
