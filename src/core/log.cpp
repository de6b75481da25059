/*
 * Turns log calls into timestamped text lines on the calling thread and leaves the file work to
 * one background thread. A call passes the level check, takes the time from the installed clock,
 * and goes through an spdlog logger whose sink adds the line to a bounded queue; the writer thread
 * empties that queue in batches. The registered logger is what marks logging as installed, so
 * calls made without it do nothing. Queue state is guarded by the queue's own mutex, the clock by
 * a separate one. Shutdown has to drain the queue before the thread is joined.
 */
#include "core/log.h"

#include "core/unicode.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace qhv::log {

namespace {

using SysTime = std::chrono::system_clock::time_point;

// Key in spdlog's registry: starting, looking up and dropping the logger must all use this same
// name.
constexpr const char* kLoggerName = "qhv";

// Every text is five characters wide, so the targets after it line up; shorter names are padded on
// the left.
std::string_view level_text(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
    case Level::Off: return "  OFF";
  }
  return " INFO";
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    case Level::Off: return spdlog::level::off;
  }
  return spdlog::level::info;
}

// Critical has no counterpart in Level, so it falls to Error with whatever else is not listed.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    default: return Level::Error;
  }
}

// The UTC calendar date and time of day, by the chrono calendar (no C library time calls).
struct UtcParts {
  int year;
  unsigned month;
  unsigned day;
  long hour;
  long minute;
  long second;
};

UtcParts utc_parts(SysTime when) {
  // Rounding down, not toward zero, keeps times before 1970 right: a quarter second before the
  // epoch falls on 1969-12-31 at 23:59:59, with 750000 microseconds left over for
  // format_timestamp.
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(when - day)};
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
          static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
          static_cast<long>(time.minutes().count()), static_cast<long>(time.seconds().count())};
}

std::string format_timestamp(SysTime when) {
  const UtcParts parts = utc_parts(when);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                    when - std::chrono::floor<std::chrono::seconds>(when))
                    .count();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", parts.year, parts.month,
                     parts.day, parts.hour, parts.minute, parts.second, micros);
}

// The file name is fixed when the line is queued, so a line made just before midnight still
// reaches its own day's file when written after it.
struct QueuedLine {
  std::string file_name;
  std::string text;
};

// The bounded queue between callers and the writer thread; a full queue refuses new lines.
class LineQueue {
 public:
  explicit LineQueue(std::size_t capacity) : capacity_(capacity) {}

  void push(QueuedLine line) {
    {
      std::lock_guard lock(mutex_);
      // A caller never waits for room. A refused line is left out of pushed_, so a flush does not
      // wait for something that will never be written. Only waiting lines count against the
      // capacity, not the batch the writer has already taken.
      if (lines_.size() >= capacity_) {
        ++dropped_;
        return;
      }
      lines_.push_back(std::move(line));
      ++pushed_;
    }
    ready_.notify_one();
  }

  // Blocks until lines arrive or the queue closes; an empty answer means closed and drained.
  std::deque<QueuedLine> take_all() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !lines_.empty() || closed_; });
    // Taking the whole deque at once keeps the lock short: callers can queue new lines while the
    // batch is being written.
    return std::exchange(lines_, {});
  }

  void mark_written(std::size_t n) {
    {
      std::lock_guard lock(mutex_);
      written_ += n;
    }
    progress_.notify_all();
  }

  void wait_written() {
    std::unique_lock lock(mutex_);
    // The target is fixed on entry, so lines queued later cannot prolong the wait. With 5 pushed
    // and 3 written, the wait ends once written_ reaches 5, even if a sixth line has arrived by
    // then.
    const std::size_t target = pushed_;
    progress_.wait(lock, [&] { return written_ >= target || closed_; });
  }

  bool wait_written_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    const std::size_t target = pushed_;
    return progress_.wait_until(lock, deadline, [&] { return written_ >= target || closed_; });
  }

  void close() {
    {
      // The flag is set under the mutex so that a waiter which has just tested its condition, but
      // is not yet asleep, cannot miss the wake-up.
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    progress_.notify_all();
  }

  std::size_t dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable progress_;
  std::deque<QueuedLine> lines_;
  std::size_t capacity_;
  std::size_t pushed_ = 0;
  std::size_t written_ = 0;
  std::size_t dropped_ = 0;
  bool closed_ = false;
};

// Writes queued lines, switching files whenever a line belongs to another UTC day.
class FileWriter {
 public:
  explicit FileWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The path overload of std::ofstream opens wide names on Windows, so Chinese folders work.
  bool open(const std::string& name) {
    if (file_.is_open() && name == current_) return true;
    // The new file is opened before the old one is let go, so after a failure the current file
    // stays usable and the next line for the failed day tries again. Append mode keeps what the
    // day's file already holds.
    std::ofstream next(folder_ / name, std::ios::binary | std::ios::app);
    if (!next.is_open()) return false;
    file_ = std::move(next);
    current_ = name;
    return true;
  }

  void write(const QueuedLine& line) {
    if (!open(line.file_name)) return;  // a day whose file cannot be opened loses its lines
    file_.write(line.text.data(), static_cast<std::streamsize>(line.text.size()));
  }

  void flush() {
    if (file_.is_open()) file_.flush();
  }

 private:
  std::filesystem::path folder_;
  std::ofstream file_;
  std::string current_;
};

// The spdlog sink: formats on the caller's thread and only queues.
class QueueSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit QueueSink(std::shared_ptr<LineQueue> queue) : queue_(std::move(queue)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The payload already holds "target: message fields"; add the time and level.
    std::string text = fmt::format("{} {} {}\n", format_timestamp(msg.time),
                                   level_text(from_spdlog(msg.level)), std::string_view(msg.payload.data(), msg.payload.size()));
    queue_->push({file_name_for(msg.time), std::move(text)});
  }
  // Nothing to do: the writer thread flushes the file after each batch.
  void flush_() override {}

 private:
  std::shared_ptr<LineQueue> queue_;
};

class FileLogGuard final : public LogGuard {
 public:
  FileLogGuard(std::shared_ptr<LineQueue> queue, std::unique_ptr<FileWriter> writer)
      : queue_(std::move(queue)) {
    // The thread owns the writer, so no other thread touches the file once it runs. It also holds
    // its own share of the queue.
    thread_ = std::thread([q = queue_, w = std::move(writer)] {
      while (true) {
        auto lines = q->take_all();
        if (lines.empty()) break;
        for (const auto& line : lines) w->write(line);
        w->flush();
        // Counted only after the file flush, so a finished wait means the batch has left the
        // stream's buffer. Lines lost to a file that would not open are counted too; otherwise
        // waiters would hang.
        q->mark_written(lines.size());
      }
    });
  }

  ~FileLogGuard() override {
    flush();
    // After closing, take_all still hands out lines that remain and answers empty only when none
    // are left, which ends the loop and lets the join return.
    queue_->close();
    if (thread_.joinable()) thread_.join();
    spdlog::drop(kLoggerName);
    std::lock_guard lock(clock_mutex());
    // Releases whatever the clock captured; now() then falls back to the system clock.
    clock() = nullptr;
  }

  void flush() override { queue_->wait_written(); }
  bool flush_until(std::chrono::steady_clock::time_point deadline) override {
    return queue_->wait_written_until(deadline);
  }
  std::size_t dropped() const override { return queue_->dropped(); }

  static std::mutex& clock_mutex() {
    static std::mutex m;
    return m;
  }
  static Clock& clock() {
    static Clock c;
    return c;
  }

 private:
  std::shared_ptr<LineQueue> queue_;
  std::thread thread_;
};

class EmptyGuard final : public LogGuard {
 public:
  void flush() override {}
  bool flush_until(std::chrono::steady_clock::time_point) override { return true; }
  std::size_t dropped() const override { return 0; }
};

std::shared_ptr<spdlog::logger> current_logger() { return spdlog::get(kLoggerName); }

SysTime now() {
  // The mutex is held while the clock runs, so a clock must not write to this log: it would lock
  // the same mutex again.
  std::lock_guard lock(FileLogGuard::clock_mutex());
  const Clock& c = FileLogGuard::clock();
  return c ? c() : std::chrono::system_clock::now();
}

void append_fields(std::string& out, std::initializer_list<Field> fields) {
  for (const auto& f : fields) {
    out += ' ';
    out += f.name;
    out += '=';
    out += f.value;
  }
}

}  // namespace

std::string file_name_for(SysTime when) {
  const UtcParts parts = utc_parts(when);
  return fmt::format("launcher.log.{:04}-{:02}-{:02}", parts.year, parts.month, parts.day);
}

// Builds the same layout that write() and QueueSink produce between them, without the final
// newline. A change to the format has to be made in both places.
std::string format_line(SysTime when, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields) {
  std::string out =
      fmt::format("{} {} {}: {}", format_timestamp(when), level_text(level), target, message);
  append_fields(out, fields);
  return out;
}

Level parse_level_filter(const std::optional<std::string>& value) {
  if (!value) return Level::Info;
  const std::string v = ascii_lower(*value);
  if (v == "trace") return Level::Trace;
  if (v == "debug") return Level::Debug;
  if (v == "info") return Level::Info;
  if (v == "warn" || v == "warning") return Level::Warn;
  // "critical" shares Error, the highest level that still lets lines through.
  if (v == "error" || v == "err" || v == "critical") return Level::Error;
  if (v == "off") return Level::Off;
  return Level::Info;
}

Result<std::unique_ptr<LogGuard>> start_file_logging(LogOptions options) {
  if (current_logger()) return std::unique_ptr<LogGuard>(std::make_unique<EmptyGuard>());

  auto writer = std::make_unique<FileWriter>(options.folder);
  // Opened here, before the thread exists, so that a failure reaches the caller. The clock is
  // called directly and must therefore not be empty.
  if (!writer->open(file_name_for(options.clock()))) {
    return fail(LauncherError::io_errno(errno));
  }
  auto queue = std::make_shared<LineQueue>(options.queue_capacity);
  auto logger = std::make_shared<spdlog::logger>(kLoggerName, std::make_shared<QueueSink>(queue));
  logger->set_level(to_spdlog(parse_level_filter(options.filter)));
  {
    std::lock_guard lock(FileLogGuard::clock_mutex());
    FileLogGuard::clock() = options.clock;
  }
  auto guard = std::make_unique<FileLogGuard>(queue, std::move(writer));
  // Registered last: from here on other threads can log, and the clock and the writer thread are
  // already in place for their first line.
  spdlog::register_logger(logger);
  return std::unique_ptr<LogGuard>(std::move(guard));
}

bool enabled(Level level) {
  auto logger = current_logger();
  return logger && logger->should_log(to_spdlog(level));
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  auto logger = current_logger();
  if (!logger || !logger->should_log(to_spdlog(level))) return;
  std::string payload = fmt::format("{}: {}", target, message);
  append_fields(payload, fields);
  // The payload is passed as finished text, not as a format string, so braces in a message or
  // field stay as they are. The explicit time gives the line's stamp and its file name the same
  // source.
  logger->log(now(), spdlog::source_loc{}, to_spdlog(level), payload);
}

}  // namespace qhv::log
