// The single-instance guard on Linux: an exclusive lock on "<key>.lock" marks the running
// instance, which listens on the local socket "<key>.sock" beside it. A later start that
// cannot take the lock connects, sends {"args": [...], "cwd": "..."} and waits for "ok".
// Both ends check that the other side belongs to the same user.
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "platform/SingleInstance.h"

namespace qhv::platform {

namespace {

constexpr auto kConnectPatience = std::chrono::seconds(3);
// Bounds each single wait for incoming bytes, so a peer that connects and stays silent holds up
// the other side for 3 seconds, not forever.
constexpr int kIoTimeoutMs = 3000;

LauncherError system_error(std::string_view what, int code) {
  return LauncherError::other(fmt::format("{}: {}", what, std::strerror(code)));
}

// The kernel reports the peer's user id, so nothing the peer sends can influence the answer. A
// failed query counts as a different user.
bool peer_is_same_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // `>=` keeps one byte for the terminating NUL copied below: with Linux's 108-byte sun_path, 107
  // characters pass and 108 are refused rather than cut to another path.
  if (text.size() >= sizeof addr.sun_path) {
    return fail(LauncherError::other(fmt::format("socket path too long: {}", text)));
  }
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Reads until a newline, the end of the stream, `kSecondStartMaxBytes` bytes or a quiet spell.
std::string read_line(int fd) {
  std::string data;
  char buffer[4096];
  // The size is tested before each read, so the result can run up to 4095 bytes past the cap. A
  // line cut short by a timeout or a closed stream is returned like a whole one; callers find out
  // when they decode or compare it.
  while (data.size() < kSecondStartMaxBytes && data.find('\n') == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kIoTimeoutMs) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  if (auto nl = data.find('\n'); nl != std::string::npos) data.resize(nl);
  return data;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has hung up into an error return; without it, SIGPIPE could
    // end the process. send may take only part of the data, hence the loop over the rest.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Owns the three descriptors, the socket file and the listener thread for as long as this process
// is the running instance.
class UnixGuard final : public SingleInstanceGuard {
 public:
  UnixGuard(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path,
            std::function<void(SecondStart)> on_second_start)
      : lock_fd_(lock_fd),
        listen_fd_(listen_fd),
        wake_fd_(wake_fd),
        socket_path_(std::move(socket_path)),
        on_second_start_(std::move(on_second_start)) {
    // Started in the constructor body, once every member is set, because the loop uses the
    // descriptors and the callback at once.
    thread_ = std::thread([this] { listen_loop(); });
  }

  // Wakes and joins the thread before closing what it polls. The callback must therefore not
  // destroy the guard, as the thread would be joining itself.
  ~UnixGuard() override {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
    thread_.join();
    ::close(listen_fd_);
    // The socket file goes while the lock is still held; after the release, this path could
    // already belong to the next instance.
    std::error_code ignored;
    std::filesystem::remove(socket_path_, ignored);
    ::close(wake_fd_);
    ::close(lock_fd_);  // releases the lock
  }

 private:
  void listen_loop() {
    for (;;) {
      pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake descriptor is looked at first, so shutdown wins over a client that is waiting at
      // the same moment.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      serve(client);
      ::close(client);
    }
  }

  void serve(int client) {
    if (!peer_is_same_user(client)) {
      log::warn("launcher_app_lib::single_instance", "ignored a start signal of another user");
      return;
    }
    auto start = decode_second_start(read_line(client));
    if (!start) {
      log::warn("launcher_app_lib::single_instance", "ignored a malformed start signal");
      return;
    }
    // Runs on the listener thread, one client at a time, and "ok" follows only after it returns. A
    // callback slower than kIoTimeoutMs makes the later start give up waiting and count as not
    // notified.
    on_second_start_(std::move(*start));
    write_all(client, "ok\n");
  }

  int lock_fd_;
  int listen_fd_;
  int wake_fd_;
  std::filesystem::path socket_path_;
  std::function<void(SecondStart)> on_second_start_;
  std::thread thread_;
};

// Takes over `lock_fd` only on success, through the guard; on an error it stays open and the
// caller closes it.
Result<SingleInstance> become_primary(int lock_fd, const std::filesystem::path& socket_path,
                                      std::function<void(SecondStart)> on_second_start) {
  QHV_TRY_ASSIGN(sockaddr_un addr, socket_address(socket_path));
  // Holding the lock makes any socket left here a leftover of a run that has ended.
  ::unlink(addr.sun_path);
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) return fail(system_error("socket", errno));
  // The mode is narrowed before listen, since nobody can connect to a socket that is bound but not
  // yet listening.
  if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(addr.sun_path, 0600) != 0 || ::listen(listen_fd, 8) != 0) {
    // Saved first because close may overwrite errno.
    const int code = errno;
    ::close(listen_fd);
    return fail(system_error(fmt::format("listen on {}", socket_path.string()), code));
  }
  // The listener polls without a timeout, so the guard needs this descriptor to end it.
  const int wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd < 0) {
    const int code = errno;
    ::close(listen_fd);
    return fail(system_error("eventfd", code));
  }
  SingleInstance instance;
  instance.guard = std::make_unique<UnixGuard>(lock_fd, listen_fd, wake_fd, socket_path,
                                               std::move(on_second_start));
  return instance;
}

// Tells the running instance about this start. The running instance may still be starting
// (it holds the lock before it listens), so connecting is retried for a while.
bool notify_primary(const std::filesystem::path& socket_path, const SecondStart& self) {
  auto addr = socket_address(socket_path);
  if (!addr) return false;
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  int fd = -1;
  // Each attempt uses a new socket, and the deadline is checked after a failed connect, so at
  // least one attempt is made. With 50 ms pauses, 3 seconds allow about 60.
  while (fd < 0) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) break;
    ::close(fd);
    fd = -1;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  bool confirmed = false;
  // Checked before sending, so the arguments and working folder don't reach a process of another
  // user.
  if (peer_is_same_user(fd)) {
    const std::string line = encode_second_start(self) + "\n";
    confirmed = write_all(fd, line) && read_line(fd) == "ok";
  }
  ::close(fd);
  return confirmed;
}

}  // namespace

Result<SingleInstance> acquire_single_instance(std::string_view key,
                                               const std::filesystem::path& folder,
                                               const SecondStart& self,
                                               std::function<void(SecondStart)> on_second_start) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto lock_path = folder / fmt::format("{}.lock", key);
  const auto socket_path = folder / fmt::format("{}.sock", key);

  // O_CLOEXEC matters for the lock too: a child that inherited this descriptor would keep it held
  // after the launcher ends. The file itself is never deleted here, as two starts could then lock
  // two different files under one name.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail(system_error(fmt::format("open {}", lock_path.string()), errno));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
    auto primary = become_primary(lock_fd, socket_path, std::move(on_second_start));
    if (!primary) ::close(lock_fd);
    return primary;
  }
  const int code = errno;
  ::close(lock_fd);
  // EWOULDBLOCK alone means that another instance holds the lock; other codes are real errors and
  // must not pass for a later start.
  if (code != EWOULDBLOCK)
    return fail(system_error(fmt::format("lock {}", lock_path.string()), code));
  SingleInstance later;
  // A running instance that can't be reached is no error here: the result succeeds with `notified`
  // false.
  later.notified = notify_primary(socket_path, self);
  return later;
}

Result<std::filesystem::path> single_instance_folder(const Environment& environment,
                                                     const KnownFolders& folders) {
  // A relative value is passed over, as it would give starts from different working folders
  // different locks.
  if (auto runtime = environment.get("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) {
    return std::filesystem::path(*runtime);
  }
  // A folder of our own in the shared temporary folder: created private, and refused when
  // someone else made it first.
  QHV_TRY_ASSIGN(auto temp, folders.temp_dir());
  const auto folder = temp / fmt::format("qhv-launcher-{}", ::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(system_error(fmt::format("create {}", folder.string()), errno));
  }
  struct stat st {};
  // lstat does not follow a symbolic link, so a link placed under this name fails the directory
  // test. The mode must grant nothing to group or others: 0700 & 0077 is 0, while 0750 leaves 0050
  // and is refused.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 0077) != 0) {
    return fail(LauncherError::other(
        fmt::format("unsafe folder for the instance lock: {}", folder.string())));
  }
  return folder;
}

}  // namespace qhv::platform
