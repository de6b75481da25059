// In-memory stand-ins for the platform facilities, for tests.
#pragma once

#include <condition_variable>
#include <map>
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

// Records spawn requests and answers children that exit with `exit_code`.
class FakeSpawner final : public platform::Spawner {
 public:
  struct Child final : platform::ChildProcess {
    std::uint32_t id;
    int code;
    std::uint32_t pid() const override { return id; }
    Result<int> wait() override { return code; }
  };

  std::vector<platform::SpawnRequest> requests;
  std::optional<std::string> failure;
  std::filesystem::path exe = "/opt/qhv/qhv-launcher";
  int exit_code = 0;
  std::uint32_t next_pid = 1000;

  Result<std::unique_ptr<platform::ChildProcess>> spawn(
      const platform::SpawnRequest& request) override {
    if (failure) return fail(LauncherError::io_message(*failure));
    requests.push_back(request);
    auto child = std::make_unique<Child>();
    child->id = next_pid++;
    child->code = exit_code;
    return std::unique_ptr<platform::ChildProcess>(std::move(child));
  }
  Result<std::filesystem::path> current_exe() const override { return exe; }
};

}  // namespace qhv::test
