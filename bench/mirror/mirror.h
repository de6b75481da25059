// The mirror both download benchmarks fetch from: Debian's nginx started by the bench script
// (--mirror-port, --mirror-root, --mirror-ca, --mirror-pid-file), or the tests' loopback
// server in a child process when no nginx is given. Either way the server runs in processes of
// its own, so the measured process holds only the client's side, and its CPU time is read
// from /proc beside each measured run.
#pragma once

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/loopback_server.h"
#include "support/test_ca.h"

namespace qhv::bench {

namespace mirror_fs = std::filesystem;

struct MirrorOptions {
  std::uint16_t port = 0;  // 0: no external server, use the loopback server
  mirror_fs::path root;
  mirror_fs::path ca_file;
  mirror_fs::path pid_file;
  // The loopback server's CA, made beforehand by qhv-test-ca (for a client that trusts only
  // the system's store); empty: a CA of its own.
  mirror_fs::path ca_dir;

  // Takes one --mirror-* option; false when `key` is not one.
  bool parse(const std::string& key, const std::string& value) {
    if (key == "--mirror-port") port = static_cast<std::uint16_t>(std::stoul(value));
    else if (key == "--mirror-root") root = value;
    else if (key == "--mirror-ca") ca_file = value;
    else if (key == "--mirror-pid-file") pid_file = value;
    else if (key == "--mirror-ca-dir") ca_dir = value;
    else return false;
    return true;
  }
};

// One file of the mirror: its URL path and its body (fixed text, or `generated_size` bytes of
// the loopback server's pattern).
struct MirrorRoute {
  std::string path;
  std::string body;
  std::size_t generated_size = 0;
};

// User + system seconds in a /proc/<pid>/stat (or /proc/<pid>/task/<tid>/stat) file, and the
// parent's pid from it; -1 when the file cannot be read.
inline double stat_cpu_seconds(const mirror_fs::path& stat_file, long& parent) {
  static const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::ifstream in(stat_file);
  std::string text;
  if (!std::getline(in, text)) return -1;
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::vector<std::string> f;
  while (fields >> field) f.push_back(field);
  // After the name: state(0) ppid(1) ... utime(11) stime(12).
  if (f.size() < 13) return -1;
  parent = std::stol(f[1]);
  return (std::stod(f[11]) + std::stod(f[12])) / tick;
}

// User + system seconds of `pid` and of its direct children (nginx's master and workers).
inline double process_tree_cpu_seconds(pid_t pid) {
  auto read_stat = [](const std::string& name, long& parent) {
    return stat_cpu_seconds("/proc/" + name + "/stat", parent);
  };
  long parent = 0;
  double total = std::max(0.0, read_stat(std::to_string(pid), parent));
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const std::string name = entry->d_name;
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const double seconds = read_stat(name, parent);
      if (seconds >= 0 && parent == pid) total += seconds;
    }
    ::closedir(proc);
  }
  return total;
}

class Mirror {
 public:
  Mirror(const MirrorOptions& options, const mirror_fs::path& work, const std::vector<MirrorRoute>& routes,
         unsigned loopback_threads) {
    if (options.port != 0) {
      start_external(options, routes);
    } else {
      ca_ = std::make_unique<test::TestCa>(options.ca_dir.empty() ? test::TestCa::create(work / "ca")
                                                                  : test::TestCa::in(options.ca_dir));
      ca_file_ = ca_->ca_file;
      start_loopback(routes, loopback_threads);
    }
  }
  ~Mirror() {
    if (stop_fd_ >= 0) {
      ::close(stop_fd_);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  Mirror(const Mirror&) = delete;
  Mirror& operator=(const Mirror&) = delete;

  std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "https://" + domain() + path; }
  const mirror_fs::path& ca_file() const { return ca_file_; }
  const std::string& name() const { return name_; }
  double cpu_seconds() const { return process_tree_cpu_seconds(pid_); }

 private:
  void start_external(const MirrorOptions& o, const std::vector<MirrorRoute>& routes) {
    name_ = "nginx";
    port_ = o.port;
    ca_file_ = o.ca_file;
    std::ifstream pid_in(o.pid_file);
    if (!(pid_in >> pid_)) {
      std::fprintf(stderr, "mirror: no pid in %s\n", o.pid_file.c_str());
      std::exit(1);
    }
    // One file per size holds the pattern; every route of that size is a hard link to it, so
    // the mirror's tree costs no more memory than its distinct sizes.
    std::map<std::size_t, mirror_fs::path> pattern_files;
    const mirror_fs::path patterns = o.root / ".patterns";
    mirror_fs::create_directories(patterns);
    for (const MirrorRoute& r : routes) {
      const mirror_fs::path target = o.root / r.path.substr(1);
      mirror_fs::create_directories(target.parent_path());
      mirror_fs::remove(target);
      if (r.generated_size == 0) {
        std::ofstream(target, std::ios::binary) << r.body;
        continue;
      }
      auto [it, fresh] = pattern_files.emplace(r.generated_size, patterns / std::to_string(r.generated_size));
      if (fresh) write_pattern(it->second, r.generated_size);
      mirror_fs::create_hard_link(it->second, target);
    }
  }

  static void write_pattern(const mirror_fs::path& file, std::size_t size) {
    std::ofstream out(file, std::ios::binary);
    std::string piece;
    for (std::size_t offset = 0; offset < size;) {
      const std::size_t n = std::min<std::size_t>(1 << 20, size - offset);
      piece.resize(n);
      for (std::size_t i = 0; i < n; ++i) piece[i] = test::LoopbackServer::pattern_byte(offset + i);
      out.write(piece.data(), static_cast<std::streamsize>(n));
      offset += n;
    }
  }

  void start_loopback(const std::vector<MirrorRoute>& routes, unsigned threads) {
    name_ = "loopback test server";
    int port_pipe[2];
    int stop_pipe[2];
    if (::pipe(port_pipe) != 0 || ::pipe(stop_pipe) != 0) std::exit(1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(port_pipe[0]);
      ::close(stop_pipe[1]);
      {
        test::LoopbackServer server(test::LoopbackServer::Scheme::Https, *ca_, threads);
        for (const MirrorRoute& r : routes) {
          test::Route route;
          route.piece_size = 64 * 1024;
          if (r.generated_size > 0) route.generated_size = r.generated_size;
          else route.body = r.body;
          server.route(r.path, route);
        }
        const std::uint16_t port = server.port();
        if (::write(port_pipe[1], &port, sizeof port) != sizeof port) std::_Exit(1);
        char byte;
        while (::read(stop_pipe[0], &byte, 1) > 0) {
        }
      }
      std::_Exit(0);
    }
    ::close(port_pipe[1]);
    ::close(stop_pipe[0]);
    stop_fd_ = stop_pipe[1];
    if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) std::exit(1);
    ::close(port_pipe[0]);
  }

  std::unique_ptr<test::TestCa> ca_;
  mirror_fs::path ca_file_;
  std::string name_;
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
};

// The server's CPU time over one measured run, as seconds and as cores kept busy.
struct ServerLoad {
  double cpu_seconds = 0;
  double wall_seconds = 0;
  std::string text() const {
    const double cores = wall_seconds > 0 ? cpu_seconds / wall_seconds : 0;
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return fmt::format("server CPU {:.2f} s = {:.2f} cores ({:.0f} % of {})", cpu_seconds, cores,
                       100.0 * cores / static_cast<double>(online), online);
  }
};

}  // namespace qhv::bench
