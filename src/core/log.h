// The process-wide log: one line per event, queued by the caller and written to a daily
// file ("launcher.log.YYYY-MM-DD", UTC) by one writer thread.
//
// Line format: "2025-03-01T08:15:02.123456Z  INFO launcher: message name=value".
// The level filter comes from the SPDLOG_LEVEL environment variable (trace, debug, info,
// warn, error, critical or off, any case); unset or anything else means info.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/error.h"

namespace qhv::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

struct Field {
  std::string_view name;
  std::string value;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct LogOptions {
  std::filesystem::path folder;
  std::optional<std::string> filter;  // the environment variable's value, if set
  Clock clock = [] { return std::chrono::system_clock::now(); };
  std::size_t queue_capacity = 128'000;
};

// Keeps the writer thread alive; destroying it writes what is queued and stops the thread.
class LogGuard {
 public:
  virtual ~LogGuard() = default;
  // Waits until every line queued so far is in the file (for tests and orderly exits).
  virtual void flush() = 0;
  // The same, giving up at `deadline`; answers whether everything was written.
  virtual bool flush_until(std::chrono::steady_clock::time_point deadline) = 0;
  // Lines refused because the queue was full.
  virtual std::size_t dropped() const = 0;
};

// Starts file logging and installs it as the process-wide log. Fails when today's file
// cannot be opened. When a log is already installed, that one stays and this answers a guard
// that owns nothing.
Result<std::unique_ptr<LogGuard>> start_file_logging(LogOptions options);

// The filter for a variable's value: a level name, else Info.
Level parse_level_filter(const std::optional<std::string>& value);

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Info)) write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Error)) {
    write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
  }
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Debug)) {
    write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
  }
}

// Pieces of the format, exposed for tests.
std::string format_line(std::chrono::system_clock::time_point when, Level level,
                        std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields = {});
std::string file_name_for(std::chrono::system_clock::time_point when);

}  // namespace qhv::log
