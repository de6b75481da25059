// One command call from the page, as the shell hands it to the dispatcher, and what the
// command is given besides its JSON arguments.
#pragma once

#include <asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_exit.h"
#include "core/events.h"
#include "core/json_read.h"
#include "platform/Platform.h"
#include "platform/SecretStore.h"
#include "async/runtime.h"

namespace qhv {
class AppState;
}

namespace qhv::commands {

// How a call ends. `json` is compact JSON text: the command's value when `ok`, else the
// rejection (a JSON string for the shell's own refusals, {"kind","message"} for a
// LauncherError).
struct CommandAnswer {
  bool ok = false;
  std::string json;

  static CommandAnswer resolved(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandAnswer rejected(std::string json_text) { return {false, std::move(json_text)}; }
  // A rejection whose value is the plain text `text` (written as a JSON string).
  static CommandAnswer rejected_text(std::string_view text);
};

// Answers a call; called exactly once, from any thread.
using Responder = std::function<void(CommandAnswer)>;

struct CommandCall {
  std::string name;
  // The argument object as the page sent it (any JSON value; commands read it by key).
  json::Value args;
  // The page passed raw bytes instead of an argument object: no key can be read.
  bool bytes_payload = false;
  Responder respond;
};

// The application handle (`app`): what commands reach of the application besides its state.
struct AppHandle {
  AppHandle(async::BlockingExecutor pool, std::shared_ptr<AppExit> app_exit)
      : blocking(std::move(pool)), exit(std::move(app_exit)) {}

  std::string identifier;  // "com.qhv-cn.launcher": names the per-user folders
  platform::Platform platform;
  std::shared_ptr<EventSink> events = std::make_shared<NullEventSink>();
  asio::any_io_executor runtime;                   // where task commands and background tasks run
  std::shared_ptr<platform::SecretStore> secrets;  // the page's AppKey; null when unavailable
  async::BlockingExecutor blocking;  // where hashing and other blocking work runs
  std::shared_ptr<AppExit> exit;    // ends the process from the main thread; never null
};

// Everything a command may declare besides its JSON arguments.
struct CommandEnv {
  std::shared_ptr<const AppHandle> app;
  std::shared_ptr<AppState> state;
};

}  // namespace qhv::commands
