/*
 * Turns an exit request into one task on the UI thread, which waits for pending writes, flushes
 * the log and other output, and then ends the process.
 */
#include "app/app_exit.h"


namespace qhv::app {

namespace {

class MainThreadExit final : public AppExit {
 public:
  explicit MainThreadExit(ExitOptions options) : options_(std::move(options)) {}

  void request_exit(int status) override {
    // The task holds its own copy of the options, so it does not depend on this object still
    // existing when it runs.
    options_.ui->post([options = options_, status] { run_exit(options, status); });
  }

 private:
  static void run_exit(const ExitOptions& options, int status) {
    // One deadline covers both waits: if the first uses 200 of 300 ms, the second has 100 left.
    const auto settle_deadline = std::chrono::steady_clock::now() + options.settle_limit;
    if (options.app != nullptr && options.app->state) {
      // Closed for good, so no new transaction starts before the process is gone.
      (void)options.app->state->config_sync_lane->close_until(settle_deadline);
      (void)options.app->state->settings->wait_write_finished(settle_deadline);
    }
    if (options.app != nullptr && options.app->log_guard) {
      (void)options.app->log_guard->flush_until(std::chrono::steady_clock::now() + options.log_limit);
    }
    if (options.flush_output) options.flush_output();
    options.process_exit->exit_now(status);
  }

  ExitOptions options_;
};

}  // namespace

std::shared_ptr<AppExit> make_main_thread_exit(ExitOptions options) {
  return std::make_shared<MainThreadExit>(std::move(options));
}

}  // namespace qhv::app
