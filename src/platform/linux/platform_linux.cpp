// The Linux stand-ins: XDG folders, /proc, statvfs, posix_spawn, xdg-open, no registry.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "platform/Platform.h"

// Supplies Linux implementations of the platform interfaces and bundles them into one Platform. A
// single environment object and a single spawner are shared: folder lookups read their variables
// through the first, and the opener starts its program through the second. A started program comes
// back as a child object whose wait() collects its exit status. Process and volume lists are read
// from /proc afresh on each call. The variable declared here is the process's own environment,
// which spawned children inherit.
extern char** environ;

namespace qhv::platform {

namespace {

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // getenv needs a terminated string, which a view does not promise, so the name is copied; the
    // temporary lives until the call returns.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer. A
    // variable set to nothing gives an empty string, not nullopt.
    return std::string(value);
  }
};

class XdgKnownFolders final : public KnownFolders {
 public:
  explicit XdgKnownFolders(std::shared_ptr<const Environment> env) : env_(std::move(env)) {}

  Result<std::filesystem::path> get(KnownFolder folder) const override {
    switch (folder) {
      case KnownFolder::RoamingAppData: return xdg("XDG_CONFIG_HOME", ".config");
      case KnownFolder::LocalAppData: return xdg("XDG_DATA_HOME", ".local/share");
      case KnownFolder::ProgramData: {
        auto dirs = env_->get("XDG_DATA_DIRS");
        if (dirs && !dirs->empty() && dirs->front() == '/') {
          // The first entry stands for the whole list: "/opt/share:/usr/share" gives "/opt/share".
          // If that entry is empty or relative, /usr/share is used even when later entries are
          // absolute.
          return std::filesystem::path(dirs->substr(0, dirs->find(':')));
        }
        return std::filesystem::path("/usr/share");
      }
      case KnownFolder::SavedGames: {
        QHV_TRY_ASSIGN(auto home_dir, home());
        return home_dir / "Saved Games";
      }
    }
    return fail(LauncherError::not_found("known folder"));
  }

  Result<std::filesystem::path> temp_dir() const override {
    auto tmp = env_->get("TMPDIR");
    if (tmp && !tmp->empty()) return std::filesystem::path(*tmp);
    return std::filesystem::path("/tmp");
  }

 private:
  Result<std::filesystem::path> home() const {
    auto h = env_->get("HOME");
    if (!h || h->empty() || h->front() != '/') {
      return fail(LauncherError::not_found("HOME is not set"));
    }
    return std::filesystem::path(*h);
  }

  // An XDG variable counts only when it holds an absolute path.
  Result<std::filesystem::path> xdg(std::string_view variable, std::string_view fallback) const {
    auto value = env_->get(variable);
    if (value && !value->empty() && value->front() == '/') return std::filesystem::path(*value);
    QHV_TRY_ASSIGN(auto home_dir, home());
    return home_dir / fallback;
  }

  std::shared_ptr<const Environment> env_;
};

// Answers every query as if the key were missing, so callers see absence rather than an error.
class EmptyRegistry final : public Registry {
 public:
  std::optional<RegistryValue> read_value(RegistryHive, std::string_view, std::string_view,
                                          RegistryView) const override {
    return std::nullopt;
  }
  std::vector<std::string> subkeys(RegistryHive, std::string_view, RegistryView) const override {
    return {};
  }
};

class ProcProcesses final : public Processes {
 public:
  std::vector<ProcessInfo> list() const override {
    std::vector<ProcessInfo> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      // Process folders are named by their pid; names such as "self" or "meminfo" are skipped
      // before stoul could throw on them.
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      ProcessInfo info;
      info.pid = static_cast<std::uint32_t>(std::stoul(name));
      std::ifstream comm(entry.path() / "comm");
      std::getline(comm, info.name);
      // A link that cannot be read is no error: the name from comm then stays and exe is left
      // empty.
      std::error_code link_ec;
      auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
      if (!link_ec) {
        info.exe = exe.string();
        // comm is cut at 15 bytes; the executable's own name is the better answer.
        info.name = exe.filename().string();
      }
      if (!info.name.empty()) out.push_back(std::move(info));
    }
    return out;
  }

  bool is_running(std::uint32_t pid) const override {
    // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but may
    // not be signalled, so it counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
};

class StatvfsVolumes final : public Volumes {
 public:
  std::vector<VolumeInfo> list() const override {
    std::vector<VolumeInfo> out;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
      std::istringstream fields(line);
      std::string device, mount_point, type;
      fields >> device >> mount_point >> type;
      // Only real disks: skip kernel and memory file systems.
      if (device.empty() || device.front() != '/') continue;
      struct statvfs st {};
      // A mount that cannot be queried is left out instead of failing the whole list.
      if (::statvfs(mount_point.c_str(), &st) != 0) continue;
      VolumeInfo info;
      info.mount_point = mount_point;
      // Block counts are in units of f_frsize, and the cast makes the product 64-bit: 1000 blocks
      // of 4096 bytes give 4096000.
      info.total_bytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
      // f_bavail leaves out blocks reserved for root, so this is the space an ordinary user can
      // fill.
      info.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
      out.push_back(std::move(info));
    }
    return out;
  }

  std::optional<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
    std::filesystem::path probe = path;
    std::error_code ec;
    // The path may not exist yet, so climb to its nearest existing ancestor: "/data/new/game" with
    // only "/data" present is measured at "/data". The root is its own parent, which the break
    // below uses to end the climb.
    while (!probe.empty() && !std::filesystem::exists(probe, ec)) {
      if (probe == probe.parent_path()) break;
      probe = probe.parent_path();
    }
    struct statvfs st {};
    if (probe.empty() || ::statvfs(probe.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }
};

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}
  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }
  // Call this once per child: a successful waitpid reaps the process, and the kernel may then give
  // its pid to another.
  Result<int> wait() override {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return fail(LauncherError::io_errno(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Reached when a signal ended the child. The number follows the shell's convention, so SIGKILL
    // (9) gives 137.
    return 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_;
};

class PosixSpawner final : public Spawner {
 public:
  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    // posix_spawn does not search PATH, and a relative path would depend on the current folder.
    if (!request.program.is_absolute()) {
      return fail(LauncherError::invalid_path(
          fmt::format("program path must be absolute: {}", request.program.string())));
    }
    std::vector<std::string> argv_text;
    argv_text.push_back(request.program.string());
    argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    // Pointers are taken only once argv_text is complete, since a further insertion could move the
    // strings and leave these dangling.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.working_dir.empty()) {
      // Applies in the child only; the launcher's own current folder stays as it is.
      posix_spawn_file_actions_addchdir_np(&actions, request.working_dir.c_str());
    }
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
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

// Hands the text to xdg-open as one argument; the child is reaped in the background.
class XdgOpener final : public Opener {
 public:
  explicit XdgOpener(std::shared_ptr<Spawner> spawner) : spawner_(std::move(spawner)) {}

  Status open(const std::string& path_or_url) override {
    static const char* const kCandidates[] = {"/usr/bin/xdg-open", "/bin/xdg-open",
                                              "/usr/local/bin/xdg-open"};
    for (const char* candidate : kCandidates) {
      if (::access(candidate, X_OK) != 0) continue;
      auto child = spawner_->spawn({candidate, {path_or_url}, {}, true});
      // The first executable candidate decides: if it fails to start, the error is returned and
      // the next one is not tried.
      if (!child) return fail(LauncherError::other(child.error().display()));
      std::shared_ptr<ChildProcess> running = std::move(*child);
      // The thread holds its own reference, so the child object outlives this call. Success
      // therefore means that xdg-open was started, not that it opened anything.
      std::thread([running] { (void)running->wait(); }).detach();
      return {};
    }
    return fail(LauncherError::other("xdg-open is not installed"));
  }

 private:
  std::shared_ptr<Spawner> spawner_;
};

}  // namespace

std::unique_ptr<Registry> make_system_registry() { return std::make_unique<EmptyRegistry>(); }

Platform make_system_platform() {
  Platform p;
  // These two are built first because the folder lookup and the opener take them in their
  // constructors.
  auto env = std::make_shared<SystemEnvironment>();
  auto spawner = std::make_shared<PosixSpawner>();
  p.environment = env;
  p.known_folders = std::make_shared<XdgKnownFolders>(env);
  p.registry = make_system_registry();
  p.processes = std::make_shared<ProcProcesses>();
  p.volumes = std::make_shared<StatvfsVolumes>();
  p.spawner = spawner;
  p.opener = std::make_shared<XdgOpener>(spawner);
  return p;
}

}  // namespace qhv::platform
