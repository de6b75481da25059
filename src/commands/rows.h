// Building the rows of the command table. A row is a name, where it runs, the argument specs
// in reading order and a handler:
//
//   sync("pause_install", args(required("jobId", json::read_string),
//                              required("paused", json::read_bool)), pause_install_handler)
//
// Where a row runs:
//   sync(...)      on the UI thread, inside the dispatcher: answers at once, touches nothing slow
//   blocking(...)  arguments read inside the dispatcher, the body on the blocking pool (disk,
//                  process lists, the opener's bounded wait)
//   task(...)      a coroutine on the run time, arguments read inside it
// The page's contract knows two kinds: task rows are its task commands, the other two its
// sync commands (their arguments are rejected before the dispatcher returns).
//
// The handler receives the CommandEnv and the read values in spec order and returns a
// Result<T> (T: anything nlohmann can write, or void for JSON null). A task handler may also
// return asio::awaitable<Result<T>>; it then takes its parameters by value, since it runs
// after the dispatcher has returned.
#pragma once

#include <asio/awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/args.h"
#include "commands/command_call.h"
#include "core/error.h"

namespace qhv::commands {

// Where a row's body runs.
enum class RunsOn : std::uint8_t { Ui, Blocking, Task };
// Which lane a blocking row's body queues in; rows of one lane run one at a time, in the
// order they were called.
enum class Lane : std::uint8_t { Pool, ConfigSync };
// How the page's contract classes a command.
enum class RunMode : std::uint8_t { Sync, Task };

// One argument key as the page sends it.
struct ArgKey {
  std::string_view key;
  bool required = false;

  bool operator==(const ArgKey&) const = default;
};

// The body of a blocking row with its arguments read, or the refusal of its arguments.
using BlockingBody = Result<std::function<CommandAnswer()>>;

struct CommandRow {
  std::string_view name;
  RunsOn runs_on = RunsOn::Ui;
  Lane lane = Lane::Pool;
  // The argument keys in reading order, taken from the row's specs.
  std::vector<ArgKey> arg_keys;
  // Reads the arguments, runs the command and makes its answer. Ui rows fill `run_sync`,
  // blocking rows `run_blocking` (the returned body is what runs on the pool), task rows
  // `run_task`; the task's references stay valid until its awaitable completes.
  std::function<CommandAnswer(const CommandEnv&, const ArgSource&)> run_sync;
  std::function<BlockingBody(const CommandEnv&, const ArgSource&)> run_blocking;
  std::function<asio::awaitable<CommandAnswer>(const CommandEnv&, const ArgSource&)> run_task;

  RunMode mode() const { return runs_on == RunsOn::Task ? RunMode::Task : RunMode::Sync; }
};

std::string_view runs_on_name(RunsOn runs_on);  // "ui", "blocking", "task"
std::string_view run_mode_name(RunMode mode);   // "sync", "task"

// The answer for a command's result: compact JSON, or the error's {"kind","message"}. A value
// the JSON writer refuses (text that is not UTF-8) rejects with the writer's own text.
template <class T>
CommandAnswer answer_from(Result<T> result) {
  if (!result) return CommandAnswer::rejected(result.error().to_json_text());
  if constexpr (std::is_void_v<T>) {
    return CommandAnswer::resolved("null");
  } else {
    try {
      nlohmann::ordered_json value = std::move(*result);
      return CommandAnswer::resolved(value.dump());
    } catch (const nlohmann::json::exception& e) {
      return CommandAnswer::rejected_text(e.what());
    }
  }
}

template <class... Specs>
std::tuple<Specs...> args(Specs... specs) {
  return {std::move(specs)...};
}

template <class R>
ArgKey arg_key(const RequiredArg<R>& spec) {
  return {spec.key, true};
}
template <class R>
ArgKey arg_key(const OptionalArg<R>& spec) {
  return {spec.key, false};
}

template <class... Specs>
std::vector<ArgKey> arg_keys(const std::tuple<Specs...>& specs) {
  return std::apply([](const auto&... spec) { return std::vector<ArgKey>{arg_key(spec)...}; },
                    specs);
}

// Reads every spec in order; the first refusal ends the reading.
template <class... Specs>
Result<std::tuple<typename Specs::value_type...>> read_args(const ArgSource& src,
                                                            const std::tuple<Specs...>& specs) {
  std::tuple<std::optional<typename Specs::value_type>...> slots;
  std::optional<LauncherError> error;
  auto read_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    auto read = read_arg(src, std::get<I>(specs));
    if (!read) {
      error = std::move(read).error();
      return false;
    }
    std::get<I>(slots).emplace(std::move(*read));
    return true;
  };
  (void)read_one;  // unused when the command has no arguments
  const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (read_one(std::integral_constant<std::size_t, I>{}) && ...);
  }
  (std::index_sequence_for<Specs...>{});
  if (!ok) return fail(std::move(*error));
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::tuple<typename Specs::value_type...>(std::move(*std::get<I>(slots))...);
  }
  (std::index_sequence_for<Specs...>{});
}

template <class T>
struct IsAwaitable : std::false_type {};
template <class T>
struct IsAwaitable<asio::awaitable<T>> : std::true_type {};

template <class Handler, class... Specs>
CommandRow sync(std::string_view name, std::tuple<Specs...> specs, Handler handler) {
  CommandRow row{name, RunsOn::Ui, Lane::Pool, arg_keys(specs), {}, {}, {}};
  row.run_sync = [specs = std::move(specs), handler = std::move(handler)](
                     const CommandEnv& env, const ArgSource& src) -> CommandAnswer {
    auto values = read_args(src, specs);
    if (!values) return CommandAnswer::rejected_text(values.error().text());
    return answer_from(
        std::apply([&](auto&&... a) { return handler(env, std::move(a)...); }, std::move(*values)));
  };
  return row;
}

template <class Handler, class... Specs>
CommandRow blocking(std::string_view name, std::tuple<Specs...> specs, Handler handler) {
  CommandRow row{name, RunsOn::Blocking, Lane::Pool, arg_keys(specs), {}, {}, {}};
  row.run_blocking = [specs = std::move(specs), handler = std::move(handler)](
                         const CommandEnv& env, const ArgSource& src) -> BlockingBody {
    auto values = read_args(src, specs);
    if (!values) return std::unexpected(std::move(values).error());
    return [handler, env, values = std::move(*values)]() mutable -> CommandAnswer {
      return answer_from(std::apply([&](auto&&... a) { return handler(env, std::move(a)...); },
                                    std::move(values)));
    };
  };
  return row;
}

template <class Handler, class... Specs>
CommandRow task(std::string_view name, std::tuple<Specs...> specs, Handler handler) {
  CommandRow row{name, RunsOn::Task, Lane::Pool, arg_keys(specs), {}, {}, {}};
  // The table lives for the whole run, so the coroutine may keep using its captures.
  row.run_task = [specs = std::move(specs), handler = std::move(handler)](
                     const CommandEnv& env,
                     const ArgSource& src) -> asio::awaitable<CommandAnswer> {
    auto values = read_args(src, specs);
    if (!values) co_return CommandAnswer::rejected_text(values.error().text());
    auto call = [&](auto&&... a) { return handler(env, std::move(a)...); };
    using Returned = decltype(std::apply(call, std::move(*values)));
    if constexpr (IsAwaitable<Returned>::value) {
      co_return answer_from(co_await std::apply(call, std::move(*values)));
    } else {
      co_return answer_from(std::apply(call, std::move(*values)));
    }
  };
  return row;
}

// The same blocking row, its body queued in `lane`.
inline CommandRow in_lane(Lane lane, CommandRow row) {
  row.lane = lane;
  return row;
}

}  // namespace qhv::commands
