// A real AppState, run time and job host for the import jobs, with the events of each job.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http/http_state.h"
#include "http/messages.h"
#include "jobs/folder_claims.h"
#include "offline/offline_job.h"
#include "state/app_state.h"
#include "state/job_control.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/fake_registry.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace qhv::offline::testing {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Keeps every event and lets a test act on one as it is sent (from the job's own thread).
class HookedSink final : public EventSink {
 public:
  using Hook = std::function<void(const Json& payload)>;
  void emit(std::string_view name, const Json& payload) override {
    Hook hook;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload});
      hook = hook_;
    }
    if (hook) hook(payload);
  }
  void set_hook(Hook hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }
  // The progress payloads of one job, in the order they were sent.
  std::vector<Json> of(const std::string& job_id) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [name, payload] : events_) {
      if (name == "install://progress" && payload["job_id"] == job_id) out.push_back(payload);
    }
    return out;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  Hook hook_;
};

inline std::string phase_of(const Json& payload) { return payload["phase"]["phase"].get<std::string>(); }

// A walk over a fixed list of items, in that order, for walk orders and walk errors.
class ListedWalk final : public platform::DirectoryWalk {
 public:
  explicit ListedWalk(std::vector<Result<platform::WalkItem>> items) : items_(std::move(items)) {}
  Result<std::optional<platform::WalkItem>> next() override {
    if (next_ == items_.size()) return std::optional<platform::WalkItem>();
    auto& item = items_[next_++];
    if (!item) return fail(item.error());
    return std::optional<platform::WalkItem>(*item);
  }

 private:
  std::vector<Result<platform::WalkItem>> items_;
  std::size_t next_ = 0;
};

class ImportTest : public ::testing::Test {
 protected:
  ImportTest() {
    HttpClientContext context;
    context.registry = std::make_shared<test::FakeRegistry>();
    context.environment = std::make_shared<test::FakeEnvironment>();
    auto http = new_http_client_state(std::string(http::messages::kUserAgent), ProxyMode::none(), context);
    EXPECT_TRUE(http.has_value());
    LauncherSettings settings = default_launcher_settings();
    settings.selected_channel = "PTE";
    settings.channels["LIVE"] = PerChannelState{false, "1.2.3", "k", {"zh"}};
    fs::create_directories(config());
    state = new_app_state(settings, std::move(*http), config());
  }

  fs::path pkg() const { return dir.path() / "Pkg"; }
  fs::path root() const { return dir.path() / "Games"; }
  fs::path config() const { return dir.path() / "config"; }

  jobs::JobHost host() { return {sink, rt.executor(), rt.blocking_executor(), state.jobs, claims}; }

  Result<std::string> start(OfflineSource source, std::string install_root, ImportOptions options = {}) {
    return start_offline_import(host(), state, std::move(install_root), std::move(source), std::move(options));
  }
  Result<std::string> start(OfflineSource source, ImportOptions options = {}) {
    return start(std::move(source), root().string(), std::move(options));
  }

  // Waits until the job has left the registry, its last step.
  void wait_end(const std::string& id) {
    ASSERT_TRUE(test::eventually([&] { return !state.jobs->find(id); }, std::chrono::seconds(20))) << id;
  }

  // Runs an import to its end and answers its events.
  std::vector<Json> run(OfflineSource source, ImportOptions options = {}) {
    auto id = start(std::move(source), std::move(options));
    EXPECT_TRUE(id) << id.error().debug();
    if (!id) return {};
    last_id = *id;
    wait_end(*id);
    return sink->of(*id);
  }

  static OfflineSource folder(const fs::path& p) { return {OfflineSource::Type::Directory, p.string()}; }
  static OfflineSource zip(const fs::path& p) { return {OfflineSource::Type::Zip, p.string()}; }

  // Empties the install root between the cases of one test.
  void reset_root() { fs::remove_all(root()); }

  void make(const fs::path& path, std::string_view data) {
    fs::create_directories(path.parent_path());
    test::zipfx::write_file(path, data);
  }

  test::TempDir dir;
  // One worker, as in the application: a ticker's wait races its tick against the job's
  // cancel and the phase's stop, and the race cancels the losers through asio's cancellation
  // slots, which are not thread safe. With two workers a loser ran on the other thread and
  // the cancel crashed.
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .blocking_threads = 2}};
  std::shared_ptr<HookedSink> sink = std::make_shared<HookedSink>();
  std::shared_ptr<jobs::FolderClaims> claims = jobs::FolderClaims::create();
  AppState state;
  std::string last_id;
};

}  // namespace qhv::offline::testing
