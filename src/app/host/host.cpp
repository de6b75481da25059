#include "app/host/host.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "app/app_exit.h"
#include "commands/dispatch.h"
#include "platform/Platform.h"
#include "shell/allow_list.h"
#include "shell/shell_core.h"

namespace qhv::app {

namespace {

// The host's UI thread is the thread that calls run_host: it runs what is posted, in order.
class HostLoop final : public shell::UiThread {
 public:
  void post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    wake_.notify_one();
  }

  // Runs posted work until `done()` holds, checked after every piece of work. Between pieces
  // it sleeps until work is posted (or `deadline` passes, which ends the run): an idle host
  // does not wake.
  void run(const std::function<bool()>& done,
           std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        auto posted = [&] { return !queue_.empty(); };
        if (!deadline) {
          wake_.wait(lock, posted);
        } else if (!wake_.wait_until(lock, *deadline, posted)) {
          return;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
};

// The bytes of request lines read but not yet answered. Past the bound the reader waits
// before it reads another line, so a writer that sends faster than calls are answered is
// held back by the pipe instead of filling the host's memory.
class LineBudget {
 public:
  explicit LineBudget(std::size_t bound) : bound_(bound) {}

  void wait_for_room() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return held_ < bound_; });
  }
  void take(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ += bytes;
  }
  void give_back(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      held_ -= bytes;
    }
    room_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t held_ = 0;
  const std::size_t bound_;
};

// One line's share of the budget, given back once: when its call is answered, or at once
// when no command took it (its answer, if any, is already on its way and small).
class LineShare {
 public:
  LineShare(std::shared_ptr<LineBudget> budget, std::size_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
  void give_back() {
    if (!given_.exchange(true)) budget_->give_back(bytes_);
  }

 private:
  std::shared_ptr<LineBudget> budget_;
  std::size_t bytes_;
  std::atomic<bool> given_{false};
};

// The one "window" of the host: its page is whoever writes to standard input.
class StdoutChannel final : public shell::PageChannel {
 public:
  explicit StdoutChannel(std::FILE* out) : out_(out) {}
  std::string_view window_label() const override { return shell::kMainWindowLabel; }
  void deliver(const std::string& line) override {
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
};

}  // namespace

int run_host(std::istream& in, std::FILE* out, HostOptions options) {
  auto loop = std::make_shared<HostLoop>();
  auto core = std::make_shared<shell::ShellCore>(loop);
  StdoutChannel channel(out);
  const auto channel_id = core->attach(channel);

  Application app;
  // One worker, as the run time allows: our coroutines' timeouts and tickers rely on it.
  app.runtime = std::make_unique<async::Runtime>();
  platform::Platform host_platform = options.make_platform();
  // The exit reads the application only when it runs, by then set up.
  auto app_exit = make_main_thread_exit({.ui = loop,
                                         .app = &app,
                                         .process_exit = host_platform.process_exit,
                                         .flush_output = [out] { std::fflush(out); }});
  app.handle = std::make_shared<commands::AppHandle>(app.runtime->blocking_executor(),
                                                     std::move(app_exit));
  app.handle->identifier = std::string(kIdentifier);
  app.handle->platform = std::move(host_platform);
  app.handle->events = core;
  app.handle->runtime = app.runtime->executor();
  if (auto done = try_setup_app(app, options.hooks); !done) {
    std::fprintf(stderr, "%s\n", done.error().message.c_str());
    return kStartupFailureStatus;
  }
  auto budget = std::make_shared<LineBudget>(options.max_unanswered_bytes);
  std::shared_ptr<LineShare> current_line;  // loop thread: the share of the line being handled
  core->set_command_handler([env = app.command_env(), &current_line](commands::CommandCall call) {
    if (current_line) {
      call.respond = [share = current_line, respond = std::move(call.respond)](commands::CommandAnswer answer) {
        share->give_back();
        respond(std::move(answer));
      };
    }
    const bool taken = commands::dispatch_command(env, std::move(call));
    if (taken) current_line.reset();
    return taken;
  });

  // Lines are read on a thread of their own and handed to the loop, as the web view hands
  // its messages to the UI thread.
  bool input_ended = false;  // loop thread only
  // A line beyond the request cap is read through without being kept, and refused.
  std::thread reader([&] {
    for (;;) {
      budget->wait_for_room();
      auto line = shell::read_request_line(in);
      if (!line) break;
      if (line->oversized) {
        loop->post([&, size = line->size] {
          core->refuse_message(channel_id, shell::oversized_request(size).text);
        });
        continue;
      }
      if (line->text.empty()) continue;
      budget->take(line->text.size());
      auto share = std::make_shared<LineShare>(budget, line->text.size());
      loop->post([&, share, text = std::move(line->text)]() mutable {
        current_line = share;
        core->handle_message(channel_id, shell::kPageOrigin, text);
        current_line.reset();
        // Not taken by a command: answered (or refused) by the shell itself already.
        if (share.use_count() == 1) share->give_back();
        text = std::string();
      });
    }
    loop->post([&] { input_ended = true; });
  });

  loop->run([&] { return input_ended; });
  const auto deadline = std::chrono::steady_clock::now() + options.drain_limit;
  loop->run([&] { return core->outstanding_calls() == 0; }, deadline);
  reader.join();

  core->detach(channel_id);
  if (app.log_guard) app.log_guard->flush();
  std::fflush(out);
  return 0;
}

}  // namespace qhv::app
