// An install through the headless host, the Linux build next to the Windows build under Wine,
// on the same mirror in the same run: rounds in turn, each a fresh host process that saves
// its settings, installs the channel and ends. Reports each side's best time, the ratio
// (Wine's overhead) and each host process's peak resident memory. Both hosts trust only the
// system's store, so the mirror's CA must be in it (bench/install/wine.sh puts it there).
//
//   qhv-install-bench-host --linux-host PATH [--wine-host PATH.exe] [--small-count 200]
//       [--small-mib 2] [--large-count 2] [--large-mib 256] [--concurrency 8] [--rounds 2]
//       [--dir /dev/shm] [--mirror-ca-dir DIR | nginx's --mirror-* options]
// Without --wine-host only the Linux host runs (a check of the set-up without a Windows build).
#include <pwd.h>

#include <algorithm>
#include <map>
#include <memory>

#include <nlohmann/json.hpp>

#include "bench_common.h"
#include "support/host_process.h"

using namespace qhv;
using namespace qhv::bench;
using Json = nlohmann::json;

namespace {

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "host bench: %s\n", what.c_str());
  std::exit(1);
}

// A variable that is set but empty counts as unset, so WINEPREFIX="" ends in the same "is not set"
// error as a missing one.
std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : fallback;
}

// How to start one of the two hosts and where it keeps its settings. run_round treats both the
// same way; only these fields differ.
struct Side {
  std::string name;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  fs::path settings_dir;  // removed before each round
  bool windows_paths = false;

  // The library path as the host itself must see it. Wine maps drive Z: to the root of the Unix
  // file system by default, so /dev/shm/x/lib becomes Z:\dev\shm\x\lib.
  std::string path_text(const fs::path& p) const {
    if (!windows_paths) return p.string();
    std::string text = "Z:" + p.string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  }
};

// The two figures cover different spans: seconds runs from the install command to its completion
// event, while the peak belongs to the whole life of the process.
struct Round {
  double seconds = 0;
  double peak_rss_mib = 0;
};

// One host process: settings, one install to its end, the process's end.
Round run_round(const Side& side, const fs::path& library, const std::string& domain, unsigned concurrency) {
  // Both sides install into the same library, so files left by the previous round would spare this
  // one its downloads. The error code keeps a failed removal from throwing.
  std::error_code ec;
  fs::remove_all(library, ec);
  fs::remove_all(side.settings_dir, ec);
  test::HostProcess host(side.env, side.argv);
  host.set_line_limit(std::chrono::minutes(5));
  const Json settings = {{"library_root", side.path_text(library)},
                         {"mirror_domain", domain},
                         {"concurrent_downloads", concurrency},
                         {"update_strategy", "verify"}};
  const Json save = {{"id", 1}, {"cmd", "save_settings"}, {"args", {{"settings", settings}}}};
  if (host.request(save.dump())["ok"] != true) die(side.name + ": save_settings failed");

  // The clock starts only after save_settings has been answered, so starting the process, and Wine
  // with it, is not part of the time.
  const auto start = std::chrono::steady_clock::now();
  host.send(R"({"id":2,"cmd":"start_online_install","args":{"channel":"LIVE"}})");
  std::string job;
  for (;;) {
    const std::string line = host.next_line();
    if (line.empty()) die(side.name + ": the host went quiet");
    const Json message = Json::parse(line);
    // Only the replies carry an id. Request 1 was answered above, so this is the reply to request
    // 2, and its value is the job id that the completion event must match.
    if (message.contains("id")) {
      if (message["ok"] != true) die(side.name + ": " + line);
      job = message["value"];
      continue;
    }
    if (message["event"] != "install://progress") continue;
    const Json& phase = message["payload"]["phase"];
    // Completion counts only for this job, whereas a failure or cancellation of any job ends the
    // benchmark.
    if (phase["phase"] == "complete" && message["payload"]["job_id"] == job) break;
    if (phase["phase"] == "failed" || phase["phase"] == "cancelled") die(side.name + ": " + phase.dump());
  }
  Round r;
  // Taken before the input is closed, so the host's shutdown is not timed either.
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  host.close_input();
  if (host.wait() != 0) die(side.name + ": the host did not end cleanly");
  // Read once the process has ended, when its peak can no longer grow. It comes in KiB: 204800
  // becomes 200 MiB.
  r.peak_rss_mib = static_cast<double>(host.peak_rss_kib()) / 1024.0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string linux_host;
  std::string wine_host;
  // Arguments not taken here go on to parse_options, with the program name kept in front as in a
  // normal argv.
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (i + 1 < argc && key == "--linux-host") linux_host = argv[++i];
    else if (i + 1 < argc && key == "--wine-host") wine_host = argv[++i];
    else rest.push_back(argv[i]);
  }
  if (linux_host.empty()) die("--linux-host is required");
  Options o = parse_options(static_cast<int>(rest.size()), rest.data(),
                            Options{.small_count = 200, .small_mib = 2, .large_count = 2, .large_mib = 256});
  if (o.mirror.port == 0 && o.mirror.ca_dir.empty()) die("the loopback mirror needs --mirror-ca-dir (a CA in the system's store)");
  const std::string prefix = env_or("WINEPREFIX", "");
  if (!wine_host.empty() && prefix.empty()) die("WINEPREFIX is not set");

  const fs::path work = make_work_dir(o.dir, "qhv-host-bench");
  const fs::path library = work / "lib";
  // Digests are kept by size because pattern_digest depends on nothing else: the default 200 small
  // files and 2 large ones need only two digests.
  std::map<std::size_t, std::string> digests;
  std::vector<MirrorRoute> routes;
  Json files = Json::array();
  std::size_t total = 0;
  // Enters each file in the manifest and in the mirror's routes together, so that the two agree on
  // path and size. A file's route has no body, only a size; the manifest's route below is the
  // reverse.
  auto add = [&](const std::string& path, std::size_t size) {
    if (!digests.contains(size)) digests[size] = pattern_digest(size);
    files.push_back({{"path", path}, {"checksum", digests[size]}, {"size", size}});
    routes.push_back({"/launcher/live_game/" + path, "", size});
    total += size;
  };
  // The shift turns MiB into bytes, 2 into 2097152. The defaults make 200 x 2 + 2 x 256 = 912 MiB.
  for (int i = 0; i < o.small_count; ++i) add(fmt::format("small-{:04}.pak", i), o.small_mib << 20);
  for (int i = 0; i < o.large_count; ++i) add(fmt::format("large-{}.pak", i), o.large_mib << 20);
  // Must follow the add calls, since the document is written out from the list they fill.
  routes.push_back({"/launcher/live_game/checksums.json", Json({{"files", files}, {"game_version", "1.0.0-live"}}).dump(), 0});
  Mirror mirror(o.mirror, work, routes, o.concurrency + 8);

  // Wine names the Windows profile folder after the Unix user, and the settings path of the Wine
  // side below needs that name.
  const passwd* user = ::getpwuid(::getuid());
  if (user == nullptr) die("no user name");
  const std::string path = env_or("PATH", "/usr/bin:/bin");
  // Home and all XDG folders lie in the work directory, so the run leaves the user's own settings
  // alone, and the whole config folder can be removed before each round.
  Side linux_side{"linux host", {linux_host},
                  {"HOME=" + (work / "home").string(), "XDG_CONFIG_HOME=" + (work / "config").string(),
                   "XDG_DATA_HOME=" + (work / "data").string(), "PATH=" + path},
                  work / "config"};
  // Wine is the program and the Windows host its first argument. The prefix is the caller's own,
  // so only the launcher's folder inside it is removed between rounds. By default Wine's debug
  // output is off, and disabling mscoree and mshtml keeps it from offering to install Mono and
  // Gecko.
  Side wine_side{"wine host", {env_or("QHV_WINE", "/usr/bin/wine"), wine_host},
                 {"PATH=" + path, "HOME=" + env_or("HOME", "/root"), "WINEPREFIX=" + prefix,
                  "WINEDEBUG=" + env_or("WINEDEBUG", "-all"), "WINEDLLOVERRIDES=" + env_or("WINEDLLOVERRIDES", "mscoree,mshtml=")},
                 fs::path(prefix) / "drive_c" / "users" / user->pw_name / "AppData" / "Roaming" / "com.qhv-cn.launcher",
                 true};

  std::vector<Round> linux_rounds, wine_rounds;
  for (int round = 0; round < o.rounds; ++round) {
    linux_rounds.push_back(run_round(linux_side, library, mirror.domain(), o.concurrency));
    std::string line = fmt::format("round {}: linux {:.2f} s", round + 1, linux_rounds.back().seconds);
    if (!wine_host.empty()) {
      wine_rounds.push_back(run_round(wine_side, library, mirror.domain(), o.concurrency));
      line += fmt::format(", wine {:.2f} s", wine_rounds.back().seconds);
    }
    fmt::print("{}\n", line);
  }
  const double mib = static_cast<double>(total) / (1 << 20);
  fmt::print("files: {} x {} MiB + {} x {} MiB = {:.0f} MiB into {}, concurrency {}, best of {} rounds, served by {}\n",
             o.small_count, o.small_mib, o.large_count, o.large_mib, mib, o.dir.string(), o.concurrency, o.rounds,
             mirror.name());
  // The best time and the highest peak are picked separately and may come from different rounds.
  auto report = [&](const char* name, const std::vector<Round>& rounds) {
    double best = rounds.front().seconds;
    double peak = 0;
    for (const Round& r : rounds) {
      best = std::min(best, r.seconds);
      peak = std::max(peak, r.peak_rss_mib);
    }
    fmt::print("{} : {:7.2f} s  {:8.1f} MiB/s  peak resident memory {:.1f} MiB\n", name, best, mib / best, peak);
    return best;
  };
  const double linux_best = report("linux host", linux_rounds);
  if (!wine_rounds.empty()) {
    const double wine_best = report("wine host ", wine_rounds);
    // Both sides install the same bytes, so the throughput ratio is the inverse ratio of the
    // times: 10 s on Linux and 12.5 s under Wine give 0.80.
    fmt::print("wine ratio (wine throughput / linux throughput): {:.2f}\n", linux_best / wine_best);
  }

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
