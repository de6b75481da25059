// Child processes on Linux: posix_spawn with an argument vector, never a shell. Every child
// gets /dev/null as its standard streams and no other descriptor of the launcher.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "platform/Spawner.h"

extern char** environ;

namespace qhv::platform {

namespace {

Result<std::optional<int>> wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(LauncherError::io_errno(errno));
  }
  if (WIFEXITED(status)) return std::optional<int>(WEXITSTATUS(status));
  // Killed by a signal: there is no exit code.
  return std::optional<int>();
}

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  ~PosixChild() override {
    // A child nobody waited for is reaped in the background, so it never stays a zombie.
    if (!waited_) std::thread([pid = pid_] { (void)wait_for_exit(pid); }).detach();
  }
  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }
  Result<std::optional<int>> wait() override {
    waited_ = true;
    return wait_for_exit(pid_);
  }

 private:
  pid_t pid_;
  bool waited_ = false;
};

// posix_spawn's attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

Result<pid_t> start(const SpawnRequest& request, bool own_session) {
  if (!request.program.is_absolute()) {
    return fail(LauncherError::invalid_path(
        fmt::format("program path must be absolute: {}", request.program.string())));
  }
  if (auto refused = refuse_unpassable_argument(request.args)) return fail(std::move(*refused));
  std::vector<std::string> argv_text;
  argv_text.push_back(request.program.string());
  argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0 && !request.working_dir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, request.working_dir.c_str());
  }
  // A detached child leaves the launcher's session, as a detached Windows process leaves its
  // console.
  if (rc == 0 && own_session) rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID);
  if (rc != 0) return fail(LauncherError::io_errno(rc));
  pid_t pid = 0;
  // glibc reports a failed exec (not executable, not a program of this system) here.
  rc = ::posix_spawn(&pid, request.program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                     environ);
  if (rc != 0) return fail(LauncherError::io_errno(rc));
  return pid;
}

class PosixSpawner final : public Spawner {
 public:
  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    QHV_TRY_ASSIGN(pid_t pid, start(request, false));
    return std::make_unique<PosixChild>(pid);
  }

  Status spawn_detached(const SpawnRequest& request) override {
    QHV_TRY_ASSIGN(pid_t pid, start(request, true));
    // Reaped in the background; the creation flags have no meaning here.
    std::thread([pid] { (void)wait_for_exit(pid); }).detach();
    return {};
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
