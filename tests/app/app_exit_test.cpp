// The exit a self-update asks for: carried out on the main thread, after a running
// configuration-sync transaction and settings write (bounded), with the log written out.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <thread>

#include "app/app_exit.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace qhv::app {
namespace {

using namespace std::chrono_literals;

// Keeps posted work until the test runs it, on the thread the test chooses.
class HeldUiThread final : public shell::UiThread {
 public:
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
  }
  std::size_t held() const {
    std::lock_guard lock(mutex_);
    return work_.size();
  }
  void run_all() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      work.swap(work_);
    }
    for (auto& w : work) w();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> work_;
};

class CountingLogGuard final : public log::LogGuard {
 public:
  void flush() override { ++flushes; }
  bool flush_until(std::chrono::steady_clock::time_point) override {
    ++flushes;
    return true;
  }
  std::size_t dropped() const override { return 0; }
  std::atomic<int> flushes{0};
};

class AppExitTest : public ::testing::Test {
 protected:
  AppExitTest() {
    auto http = new_http_client_state("QHV-Launcher-CN/0.36.8", ProxyMode::none());
    EXPECT_TRUE(http.has_value());
    app.state = std::make_shared<AppState>(new_app_state(default_launcher_settings(), std::move(*http), dir.path()));
    auto guard = std::make_unique<CountingLogGuard>();
    log_guard = guard.get();
    app.log_guard = std::move(guard);
  }

  std::shared_ptr<AppExit> make_exit(std::chrono::milliseconds settle = 10s) {
    return make_main_thread_exit({.ui = ui,
                                  .app = &app,
                                  .process_exit = process_exit,
                                  .flush_output = [this] { ++output_flushes; },
                                  .settle_limit = settle});
  }

  test::TempDir dir;
  Application app;
  CountingLogGuard* log_guard = nullptr;
  std::shared_ptr<HeldUiThread> ui = std::make_shared<HeldUiThread>();
  std::shared_ptr<test::FakeProcessExit> process_exit = std::make_shared<test::FakeProcessExit>();
  std::atomic<int> output_flushes{0};
};

TEST_F(AppExitTest, the_exit_waits_for_the_main_thread_then_flushes_and_ends_with_status_0) {
  auto exit = make_exit();
  exit->request_exit(0);
  EXPECT_EQ(ui->held(), 1u);
  EXPECT_TRUE(process_exit->statuses().empty());  // nothing ends on the caller's thread
  process_exit->on_exit([this] { EXPECT_EQ(log_guard->flushes, 1); EXPECT_EQ(output_flushes, 1); });
  ui->run_all();
  EXPECT_EQ(process_exit->statuses(), std::vector<int>{0});
}

TEST_F(AppExitTest, a_running_config_sync_transaction_finishes_before_the_exit) {
  std::atomic<bool> holding{false}, finished{false}, finished_at_exit{false};
  process_exit->on_exit([&] { finished_at_exit = finished.load(); });
  async::Runtime rt({.worker_threads = 1, .blocking_threads = 1});
  app.state->config_sync_lane->post(rt.blocking_executor(), [&] {
    holding = true;
    // The transaction's own work ends once the exit has closed the lane, so an exit that did
    // not wait for it would be gone before it ends.
    EXPECT_TRUE(test::eventually([&] { return app.state->config_sync_lane->closed(); }));
    finished = true;
  });
  ASSERT_TRUE(test::eventually([&] { return holding.load(); }));
  make_exit()->request_exit(0);
  ui->run_all();
  EXPECT_TRUE(finished_at_exit);
  EXPECT_EQ(process_exit->statuses(), std::vector<int>{0});
}

TEST_F(AppExitTest, a_running_settings_write_finishes_before_the_exit) {
  std::atomic<bool> writing{false}, finished{false}, finished_at_exit{false};
  app.state->settings = std::make_shared<SettingsStore>(
      default_launcher_settings(), dir.path(), [&](const std::filesystem::path&, const LauncherSettings&, PreviousSettings) -> Status {
        writing = true;
        // The write ends once the exit is past the lane, the step before its wait for the
        // write, so an exit that did not wait for it would be gone before it ends.
        EXPECT_TRUE(test::eventually([&] { return app.state->config_sync_lane->closed(); }));
        finished = true;
        return {};
      });
  app.state->settings->update([](LauncherSettings& s) { s.mirror_domain = "changed.example"; });
  process_exit->on_exit([&] { finished_at_exit = finished.load(); });
  async::Runtime rt({.worker_threads = 1, .blocking_threads = 1});
  auto persisted = std::async(std::launch::async, [&] { return rt.block_on(app.state->settings->persist(rt.blocking_executor())); });
  ASSERT_TRUE(test::eventually([&] { return writing.load(); }));
  make_exit()->request_exit(0);
  ui->run_all();
  EXPECT_TRUE(finished_at_exit);
  EXPECT_TRUE(persisted.get().has_value());
}

TEST_F(AppExitTest, a_transaction_that_does_not_end_holds_the_exit_only_for_the_bound) {
  async::Runtime rt({.worker_threads = 1, .blocking_threads = 1});
  std::promise<void> release;
  std::atomic<bool> holding{false};
  app.state->config_sync_lane->post(rt.blocking_executor(), [&, released = release.get_future().share()] {
    holding = true;
    released.wait();
  });
  ASSERT_TRUE(test::eventually([&] { return holding.load(); }));
  const auto start = std::chrono::steady_clock::now();
  auto exit = make_exit(50ms);
  exit->request_exit(0);
  std::thread main_thread([&] { ui->run_all(); });
  ASSERT_TRUE(process_exit->wait_exit(test::kPatience));
  main_thread.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_EQ(process_exit->statuses(), std::vector<int>{0});
  release.set_value();
}

}  // namespace
}  // namespace qhv::app
