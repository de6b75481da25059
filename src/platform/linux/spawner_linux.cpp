// Child processes on Linux: posix_spawn with an argument vector, never a shell.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/Spawner.h"

extern char** environ;

namespace qhv::platform {

namespace {

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }
  Result<int> wait() override {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return fail(LauncherError::io_errno(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_;
};

class PosixSpawner final : public Spawner {
 public:
  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    if (!request.program.is_absolute()) {
      return fail(LauncherError::invalid_path(
          fmt::format("program path must be absolute: {}", request.program.string())));
    }
    std::vector<std::string> argv_text;
    argv_text.push_back(request.program.string());
    argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.working_dir.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, request.working_dir.c_str());
    }
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail(LauncherError::io_errno(rc));
    return std::make_unique<PosixChild>(pid);
  }

  Result<std::filesystem::path> current_exe() const override {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(LauncherError::io(ec));
    return p;
  }
};

}  // namespace

std::unique_ptr<Spawner> make_system_spawner() { return std::make_unique<PosixSpawner>(); }

}  // namespace qhv::platform
