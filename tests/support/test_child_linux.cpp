// A test's child on Linux: posix_spawn with pipes or /dev/null for its standard handles, our
// ends of the pipes non-blocking so that every wait goes through poll with a limit.
#include "support/test_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/paths.h"

// Takes one child process from spawn to reaping. The constructor wires up its standard handles and
// leaves the pid and the test's pipe ends in Impl, the state that the other methods share. Reads
// and writes try the system call first and poll only when it would block, against one deadline for
// the whole call. wait() and the destructor both go through Impl::reap, which sets pid to -1 so
// that later calls know there is no child left to signal or measure.
extern char** environ;

namespace qhv::test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void broken_fixture(const std::string& what, int error) {
  std::fprintf(stderr, "test child: %s: %s\n", what.c_str(), std::strerror(error));
  std::abort();
}

// Rounds down and never goes below 0: poll takes a negative timeout as "wait forever", so a
// deadline already passed must give 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Closes a descriptor at the end of a scope.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

struct TestChild::Impl {
  pid_t pid = -1;
  Fd to;    // the child's standard input
  Fd from;  // its standard output
  std::size_t final_peak = 0;

  // Reaps the child if it has ended; true then.
  bool reap(int flags, ChildExit& out) {
    int status = 0;
    rusage usage{};
    // With WNOHANG this returns 0 while the child still runs, which counts as not reaped.
    const pid_t done = ::wait4(pid, &status, flags, &usage);
    if (done != pid) return false;
    // Once reaped, the number may be given to another process, so it must not be signalled again.
    pid = -1;
    // Linux gives ru_maxrss in KiB: 2048 becomes 2097152 bytes.
    final_peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
    if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
    return true;
  }

  void kill_and_reap() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ChildExit ignored;
    reap(0, ignored);
  }
};

TestChild::TestChild(ChildStart start) : impl_(std::make_unique<Impl>()) {
  if (start.argv.empty()) broken_fixture("no program", EINVAL);
  Fd in[2];
  Fd out[2];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (start.io == ChildIo::Pipes) {
    int a[2];
    int b[2];
    // Close-on-exec keeps the test's ends out of the child. If the child held the write end of its
    // own input, close_input() would never show it an end of file. The copies that dup2 makes on 0
    // and 1 stay open across the exec.
    if (::pipe2(a, O_CLOEXEC) != 0 || ::pipe2(b, O_CLOEXEC) != 0) broken_fixture("pipe2", errno);
    in[0].fd = a[0];
    in[1].fd = a[1];
    out[0].fd = b[0];
    out[1].fd = b[1];
    posix_spawn_file_actions_adddup2(&actions, in[0].fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1].fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  const std::string error_file = start.error_file.string();
  if (start.errors == ChildErrors::Null) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else if (start.errors == ChildErrors::ToFile) {
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // A test program may ignore SIGPIPE (writes to a child that has ended then fail instead of
  // killing it); the child starts with the default.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // These arrays only point into the strings of `start`, which must stay unchanged until the spawn
  // returns; each array ends with a null pointer.
  std::vector<char*> args;
  for (auto& a : start.argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  if (start.env) {
    for (auto& e : *start.env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  const int spawned = ::posix_spawn(&impl_->pid, start.argv[0].c_str(), &actions, &attributes, args.data(),
                                    start.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number instead of setting errno.
  if (spawned != 0) broken_fixture("cannot start " + start.argv[0], spawned);
  if (start.io == ChildIo::Pipes) {
    impl_->to.fd = in[1].fd;
    impl_->from.fd = out[0].fd;
    // Impl owns these two now, so the locals must not close them too. The child's ends, still in
    // in[0] and out[1], close when the constructor returns; with out[1] left open here, read()
    // would never see the end of the output.
    in[1].fd = out[0].fd = -1;
    ::fcntl(impl_->to.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(impl_->from.fd, F_SETFL, O_NONBLOCK);
  }
}

TestChild::~TestChild() {
  close_input();
  impl_->from.reset();
  impl_->kill_and_reap();
}

std::uint32_t TestChild::pid() const { return static_cast<std::uint32_t>(impl_->pid); }

bool TestChild::write(std::string_view bytes, std::chrono::milliseconds limit) {
  // Writes to a child that has ended fail with EPIPE rather than end the test program.
  static const bool ignoring = [] { return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  if (impl_->to.fd < 0 || !ignoring) return false;
  const auto deadline = Clock::now() + limit;
  while (!bytes.empty()) {
    const ssize_t n = ::write(impl_->to.fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN means the pipe is full. What was written before a timeout stays in the pipe, so false
    // does not mean that nothing was sent.
    if (n < 0 && errno != EAGAIN) return false;
    pollfd p{impl_->to.fd, POLLOUT, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
  }
  return true;
}

std::string TestChild::read(std::chrono::milliseconds limit) {
  if (impl_->from.fd < 0) return {};
  const auto deadline = Clock::now() + limit;
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::read(impl_->from.fd, chunk, sizeof chunk);
    // Output already waiting is returned even with a limit of 0, since the read comes before the
    // poll.
    if (n > 0) return std::string(chunk, static_cast<std::size_t>(n));
    if (n == 0) return {};
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return {};
    pollfd p{impl_->from.fd, POLLIN, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return {};
  }
}

void TestChild::close_input() { impl_->to.reset(); }

ChildExit TestChild::wait(std::chrono::milliseconds limit) {
  ChildExit out;
  if (impl_->pid <= 0) return out;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (impl_->reap(WNOHANG, out)) {
      out.ended = true;
      return out;
    }
    // Checked after the reap, so even a limit of 0 looks once. With 5 ms it looks at about 0, 2, 4
    // and 6 ms, then kills.
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  impl_->kill_and_reap();
  // A fresh result: a child that ended by itself just before the kill is still reported as past
  // its limit, with no code.
  return {};
}

std::size_t TestChild::peak_memory_bytes() const {
  if (impl_->pid <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(impl_->pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // stoull skips the blanks and stops at the unit: "VmHWM:   1500 kB" gives 1500 * 1024 =
    // 1536000. A child that has ended but is not yet reaped has no such line, which leads to the 0
    // below.
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::size_t TestChild::final_peak_memory_bytes() const { return impl_->final_peak; }

std::string utf8_path(const std::filesystem::path& path) { return path_to_utf8(path); }

}  // namespace qhv::test
