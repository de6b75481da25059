#include "app/host/host.h"

#include <condition_variable>
#include <deque>
#include <mutex>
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

  // Runs posted work until `done()` holds, checked after every piece of work and whenever
  // `poll` passes without any.
  void run(const std::function<bool()>& done, std::chrono::milliseconds poll) {
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        if (!wake_.wait_for(lock, poll, [&] { return !queue_.empty(); })) continue;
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
  app.handle = std::make_shared<commands::AppHandle>();
  app.handle->identifier = std::string(kIdentifier);
  app.handle->platform = options.make_platform();
  app.handle->events = core;
  app.handle->runtime = app.runtime->executor();
  app.handle->blocking = app.runtime->blocking_executor();
  if (auto done = try_setup_app(app, options.hooks); !done) {
    std::fprintf(stderr, "%s\n", done.error().message.c_str());
    return kStartupFailureStatus;
  }
  app.handle->exit = make_main_thread_exit({.ui = loop,
                                            .app = &app,
                                            .process_exit = app.handle->platform.process_exit,
                                            .flush_output = [out] { std::fflush(out); }});
  core->set_command_handler([env = app.command_env()](commands::CommandCall call) {
    return commands::dispatch_command(env, std::move(call));
  });

  // Lines are read on a thread of their own and handed to the loop, as the web view hands
  // its messages to the UI thread.
  bool input_ended = false;  // loop thread only
  // A line beyond the request cap is read through without being kept, and refused.
  std::thread reader([&] {
    while (auto line = shell::read_request_line(in)) {
      if (line->oversized) {
        loop->post([&, size = line->size] {
          core->refuse_message(channel_id, shell::oversized_request(size).text);
        });
        continue;
      }
      if (line->text.empty()) continue;
      loop->post([&, text = std::move(line->text)] {
        core->handle_message(channel_id, shell::kPageOrigin, text);
      });
    }
    loop->post([&] { input_ended = true; });
  });

  loop->run([&] { return input_ended; }, std::chrono::milliseconds(50));
  const auto deadline = std::chrono::steady_clock::now() + options.drain_limit;
  loop->run(
      [&] {
        return core->outstanding_calls() == 0 || std::chrono::steady_clock::now() >= deadline;
      },
      std::chrono::milliseconds(20));
  reader.join();

  core->detach(channel_id);
  if (app.log_guard) app.log_guard->flush();
  std::fflush(out);
  return 0;
}

}  // namespace qhv::app
