// In-memory stand-ins for the platform facilities, for tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace qhv::test {

class FakeEnvironment final : public platform::Environment {
 public:
  std::map<std::string, std::string, std::less<>> vars;

  std::optional<std::string> get(std::string_view name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
};

class FakeKnownFolders final : public platform::KnownFolders {
 public:
  std::map<platform::KnownFolder, std::filesystem::path> folders;
  std::filesystem::path temp;

  Result<std::filesystem::path> get(platform::KnownFolder folder) const override {
    auto it = folders.find(folder);
    if (it == folders.end()) return fail(LauncherError::not_found("known folder"));
    return it->second;
  }
  Result<std::filesystem::path> temp_dir() const override {
    if (temp.empty()) return fail(LauncherError::not_found("temp folder"));
    return temp;
  }
};

class FakeProcesses final : public platform::Processes {
 public:
  std::vector<platform::ProcessInfo> running;
  std::optional<std::string> failure;  // list() fails with this text

  Result<std::vector<platform::ProcessInfo>> list() const override {
    if (failure) return fail(LauncherError::io_message(*failure));
    return running;
  }
  bool is_running(std::uint32_t pid) const override {
    for (const auto& p : running) {
      if (p.pid == pid) return true;
    }
    return false;
  }
};

// Answers lookups from `answers` (a name not in it fails with "no such host (test)").
// A name in `held` waits in resolve() until release(); `asked` lists every lookup begun.
class FakeResolver final : public platform::Resolver {
 public:
  FakeResolver(std::map<std::string, Result<std::vector<std::string>>> answers = {},
               std::set<std::string> held = {})
      : answers_(std::move(answers)), held_(std::move(held)) {}

  Result<std::vector<std::string>> resolve(const std::string& host) const override {
    std::unique_lock lock(mutex_);
    asked_.push_back(host);
    changed_.notify_all();
    if (held_.contains(host)) changed_.wait(lock, [&] { return released_; });
    auto it = answers_.find(host);
    if (it == answers_.end()) return fail(LauncherError::io_message("no such host (test)"));
    return it->second;
  }

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // Waits until `count` lookups have begun.
  void wait_asked(std::size_t count) const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return asked_.size() >= count; });
  }

 private:
  const std::map<std::string, Result<std::vector<std::string>>> answers_;
  const std::set<std::string> held_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<std::string> asked_;
  bool released_ = false;
};

class FakeVolumes final : public platform::Volumes {
 public:
  std::vector<platform::VolumeInfo> volumes;

  Result<std::vector<platform::VolumeInfo>> list() const override { return volumes; }
  Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
    const platform::VolumeInfo* best = nullptr;
    for (const auto& v : volumes) {
      auto text = path.string();
      auto mount = v.mount_point.string();
      if (text.starts_with(mount) && (best == nullptr || mount.size() > best->mount_point.string().size())) {
        best = &v;
      }
    }
    if (best == nullptr) return fail(LauncherError::not_found(path.string()));
    return best->free_bytes;
  }
};

// Records what would have been opened; `failure` makes every open fail with that text.
class FakeOpener final : public platform::Opener {
 public:
  std::vector<std::string> opened;
  std::optional<std::string> failure;

  Status open(const std::string& path_or_url) override {
    if (failure) return fail(LauncherError::other(*failure));
    opened.push_back(path_or_url);
    return {};
  }
};

// Records every start and hands out children whose wait() blocks until the test releases
// them with an exit code or none. `failure` makes every start fail with that text, and
// `failures` the starts of one program. Children still running when the fake goes end
// their wait with an error, as a lost handle would.
class FakeSpawner final : public platform::Spawner {
 public:
  struct Started {
    platform::SpawnRequest request;
    bool detached = false;
    std::uint32_t pid = 0;  // 0 for a detached start
  };

  std::optional<std::string> failure;
  std::map<std::filesystem::path, std::string> failures;
  std::filesystem::path exe = "/opt/qhv/qhv-launcher";

  ~FakeSpawner() override {
    std::lock_guard lock(core_->mutex);
    core_->closed = true;
    core_->changed.notify_all();
  }

  Result<std::unique_ptr<platform::ChildProcess>> spawn(const platform::SpawnRequest& request) override {
    QHV_TRY(refuse(request));
    std::lock_guard lock(core_->mutex);
    auto pid = next_pid_++;
    core_->started.push_back({request, false, pid});
    return std::unique_ptr<platform::ChildProcess>(std::make_unique<Child>(core_, pid));
  }

  Status spawn_detached(const platform::SpawnRequest& request) override {
    QHV_TRY(refuse(request));
    std::lock_guard lock(core_->mutex);
    core_->started.push_back({request, true, 0});
    return {};
  }

  Result<std::filesystem::path> current_exe() const override { return exe; }

  std::vector<Started> started() const {
    std::lock_guard lock(core_->mutex);
    return core_->started;
  }

  // Ends the child `pid` with `code` (none: ended without an exit code).
  void release(std::uint32_t pid, std::optional<int> code) {
    std::lock_guard lock(core_->mutex);
    core_->exits[pid] = code;
    core_->changed.notify_all();
  }

  // How many children are blocked in wait() now.
  std::size_t waiting() const {
    std::lock_guard lock(core_->mutex);
    return core_->waiting;
  }

 private:
  struct Core {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Started> started;
    std::map<std::uint32_t, std::optional<int>> exits;
    std::size_t waiting = 0;
    bool closed = false;
  };

  struct Child final : platform::ChildProcess {
    Child(std::shared_ptr<Core> shared, std::uint32_t child_id) : core(std::move(shared)), id(child_id) {}
    std::uint32_t pid() const override { return id; }
    Result<std::optional<int>> wait() override {
      std::unique_lock lock(core->mutex);
      ++core->waiting;
      core->changed.wait(lock, [&] { return core->closed || core->exits.contains(id); });
      --core->waiting;
      auto it = core->exits.find(id);
      if (it == core->exits.end()) return fail(LauncherError::io_message("the child's handle was lost"));
      return it->second;
    }
    std::shared_ptr<Core> core;
    std::uint32_t id;
  };

  Status refuse(const platform::SpawnRequest& request) const {
    if (failure) return fail(LauncherError::io_message(*failure));
    if (auto it = failures.find(request.program); it != failures.end()) {
      return fail(LauncherError::io_message(it->second));
    }
    return {};
  }

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
  std::uint32_t next_pid_ = 1000;
};

// Records the statuses the process would have ended with, and returns.
class FakeProcessExit final : public platform::ProcessExit {
 public:
  void exit_now(int status) const override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    if (on_exit_) on_exit_();
    changed_.notify_all();
  }
  // Runs at each exit, before it is recorded as done (for checks of what held then).
  void on_exit(std::function<void()> check) {
    std::lock_guard lock(mutex_);
    on_exit_ = std::move(check);
  }
  std::vector<int> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  // Waits until an exit was recorded, at most `limit`.
  bool wait_exit(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !statuses_.empty(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable std::vector<int> statuses_;
  std::function<void()> on_exit_;
};

}  // namespace qhv::test
