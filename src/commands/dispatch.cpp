/*
 * Looks up a call's row and runs it in one of three ways: at once on the calling thread, as a body
 * posted to the blocking pool, or as a coroutine on the run time. Whichever way is taken, the
 * outcome becomes a CommandAnswer that goes through answer() to the call's responder. Exceptions
 * thrown by a row are turned into rejections on the thread where they occur. The call is moved
 * into the posted work or the task, because both may outlive the dispatcher.
 */
#include "commands/dispatch.h"

#include <fmt/format.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <exception>

#include "commands/command_table.h"
#include "commands/messages.h"
#include "core/log.h"
#include "state/app_state.h"

namespace qhv::commands {

namespace {

constexpr std::string_view kLogTarget = "launcher_app_lib::commands";

CommandAnswer internal_failure(std::string_view what) {
  return CommandAnswer::rejected(LauncherError::other(std::string(what)).to_json_text());
}

// Whatever a row threw, so that no exception leaves the dispatcher.
CommandAnswer internal_failure(std::exception_ptr error) {
  return CommandAnswer::rejected(error_of(std::move(error)).to_json_text());
}

void answer(const CommandCall& call, CommandAnswer result) {
  log::debug(kLogTarget, "command {} answered {}", call.name, result.ok ? "ok" : "error");
  call.respond(std::move(result));
}

// The result only borrows the call's name and arguments, so the call must stay in place while it
// is used. A null args pointer is how read_arg recognises a bytes payload.
ArgSource source_of(const CommandCall& call) {
  return ArgSource{call.name, call.bytes_payload ? nullptr : &call.args};
}

}  // namespace

CommandAnswer CommandAnswer::rejected_text(std::string_view text) {
  // The replace handler swaps invalid UTF-8 for the replacement character, where the default one
  // would throw while a rejection is being written.
  return rejected(
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string_view runs_on_name(RunsOn runs_on) {
  switch (runs_on) {
    case RunsOn::Ui:
      return "ui";
    case RunsOn::Blocking:
      return "blocking";
    case RunsOn::Task:
      return "task";
  }
  return "ui";
}

std::string_view run_mode_name(RunMode mode) {
  return mode == RunMode::Task ? "task" : "sync";
}

std::string command_not_found_text(std::string_view name) {
  return fmt::format(messages::kCommandNotFound, name);
}

bool dispatch_command(const CommandEnv& env, CommandCall call) {
  return dispatch_command(command_table(), env, std::move(call));
}

bool dispatch_command(std::span<const CommandRow> table, const CommandEnv& env, CommandCall call) {
  const CommandRow* row = find_command(table, call.name);
  if (row == nullptr) return false;

  if (row->runs_on == RunsOn::Ui) {
    CommandAnswer result;
    try {
      result = row->run_sync(env, source_of(call));
    } catch (...) {
      result = internal_failure(std::current_exception());
    }
    // Answering outside the try means that a throwing responder is not called a second time with a
    // failure.
    answer(call, std::move(result));
    return true;
  }

  if (row->runs_on == RunsOn::Blocking) {
    // The arguments are read here, so a rejection answers before the dispatcher returns.
    BlockingBody body;
    try {
      body = row->run_blocking(env, source_of(call));
    } catch (...) {
      answer(call, internal_failure(std::current_exception()));
      return true;
    }
    if (!body) {
      answer(call, CommandAnswer::rejected_text(body.error().text()));
      return true;
    }
    if (!env.app) {
      answer(call, internal_failure("blocking pool not available"));
      return true;
    }
    // Only lane rows need the state here, since the lane they queue in belongs to it; a pool row
    // is posted without this check.
    if (row->lane == Lane::ConfigSync && !env.state) {
      answer(call, internal_failure("configuration lane not available"));
      return true;
    }
    // The arguments were already read into the body, so moving the call away leaves no ArgSource
    // in use. The call travels along for its responder and its name in the log.
    auto work = [run = std::move(*body), call = std::move(call)] {
      CommandAnswer result;
      try {
        result = run();
      } catch (...) {
        result = internal_failure(std::current_exception());
      }
      answer(call, std::move(result));
    };
    if (row->lane == Lane::ConfigSync) {
      // The lane gets the pool's executor and the work, so these bodies still run on the pool but
      // one after another.
      env.state->config_sync_lane->post(env.app->blocking, std::move(work));
    } else {
      asio::post(env.app->blocking, std::move(work));
    }
    return true;
  }

  if (!env.app || !env.app->runtime) {
    answer(call, internal_failure("run time not available"));
    return true;
  }
  // The task owns the call and the environment; the row lives as long as the table.
  asio::co_spawn(
      env.app->runtime,
      [row, env, call = std::move(call)]() -> asio::awaitable<void> {
        // The call lives in the lambda's captures, which co_spawn keeps until the coroutine ends,
        // so the views from source_of stay valid across the co_await.
        CommandAnswer result;
        try {
          result = co_await row->run_task(env, source_of(call));
        } catch (...) {
          result = internal_failure(std::current_exception());
        }
        answer(call, std::move(result));
      },
      asio::detached);
  return true;
}

}  // namespace qhv::commands
