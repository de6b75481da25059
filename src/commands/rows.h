// Building the rows of the command table. A row is a name, sync or task, the argument specs
// in reading order and a handler:
//
//   sync("pause_install", args(required("jobId", json::read_string),
//                              required("paused", json::read_bool)), pause_install_handler)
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
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/args.h"
#include "commands/command_call.h"
#include "core/error.h"

namespace qhv::commands {

enum class RunMode : std::uint8_t { Sync, Task };

struct CommandRow {
  std::string_view name;
  RunMode mode = RunMode::Sync;
  // Reads the arguments, runs the command and makes its answer. Sync rows fill `run_sync`,
  // task rows `run_task`; the task's references stay valid until its awaitable completes.
  std::function<CommandAnswer(const CommandEnv&, const ArgSource&)> run_sync;
  std::function<asio::awaitable<CommandAnswer>(const CommandEnv&, const ArgSource&)> run_task;
};

// The failure of a command whose subsystem is not part of this build yet.
LauncherError not_available(std::string_view command);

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

// Reads every spec in order; the first failure ends the reading with its rejection text.
template <class... Specs>
std::expected<std::tuple<typename Specs::value_type...>, std::string> read_args(
    const ArgSource& src, const std::tuple<Specs...>& specs) {
  std::tuple<std::optional<typename Specs::value_type>...> slots;
  std::string error;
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
  if (!ok) return std::unexpected(std::move(error));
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
  CommandRow row{name, RunMode::Sync, {}, {}};
  row.run_sync = [specs = std::move(specs), handler = std::move(handler)](
                     const CommandEnv& env, const ArgSource& src) -> CommandAnswer {
    auto values = read_args(src, specs);
    if (!values) return CommandAnswer::rejected_text(values.error());
    return answer_from(
        std::apply([&](auto&&... a) { return handler(env, std::move(a)...); }, std::move(*values)));
  };
  return row;
}

template <class Handler, class... Specs>
CommandRow task(std::string_view name, std::tuple<Specs...> specs, Handler handler) {
  CommandRow row{name, RunMode::Task, {}, {}};
  // The table lives for the whole run, so the coroutine may keep using its captures.
  row.run_task = [specs = std::move(specs), handler = std::move(handler)](
                     const CommandEnv& env,
                     const ArgSource& src) -> asio::awaitable<CommandAnswer> {
    auto values = read_args(src, specs);
    if (!values) co_return CommandAnswer::rejected_text(values.error());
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

// Rows of commands whose subsystem is not built yet: the arguments are read and rejected
// exactly as the finished command will, then the call answers not_available. Replacing such
// a row with `sync(...)` or `task(...)` and the real handler is the only change needed.
template <class... Specs>
CommandRow pending_sync(std::string_view name, std::tuple<Specs...> specs) {
  return sync(name, std::move(specs), [name](const CommandEnv&, auto&&...) -> Result<void> {
    return fail(not_available(name));
  });
}

template <class... Specs>
CommandRow pending_task(std::string_view name, std::tuple<Specs...> specs) {
  return task(name, std::move(specs), [name](const CommandEnv&, auto&&...) -> Result<void> {
    return fail(not_available(name));
  });
}

}  // namespace qhv::commands
