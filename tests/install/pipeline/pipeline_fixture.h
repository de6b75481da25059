// A channel on a loopback HTTPS mirror and a library folder on disk, with an AppState whose
// client trusts the test CA, for tests that run real install jobs.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/http_state.h"
#include "install/pipeline/digest.h"
#include "install/pipeline/install_jobs.h"
#include "platform/side_file.h"
#include "pipeline_recording_sink.h"
#include "settings/settings.h"
#include "state/app_state.h"
#include "async/runtime.h"
#include "support/fake_platform.h"
#include "support/eventually.h"
#include "support/fake_registry.h"
#include "support/file_text.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace qhv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string sha256_of(const std::string& content) {
  install::Sha256 sha;
  sha.update(content);
  return sha.finish_hex();
}

// Whether a temporary folder (".tmp...") is left anywhere below `dir`.
inline bool has_temp_folder(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename().string().starts_with(".tmp")) return true;
  }
  return false;
}

// The side files (platform/side_file.h) anywhere below `dir`.
inline std::vector<fs::path> side_files_in(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (platform::is_side_file_name(it->path().filename().string())) found.push_back(it->path());
  }
  return found;
}

inline void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// One file of the channel as the manifest lists it and the mirror serves it.
struct ServedFile {
  std::string path{};
  std::string content{};
  bool optional = false;
  std::string language{};
  bool checksum = true;                // list its digest
  std::vector<std::string> parts = {};  // split: the content of each part, in order
};

class PipelineTest : public ::testing::Test {
 protected:
  PipelineTest() {
    HttpClientContext context;
    context.registry = std::make_shared<FakeRegistry>();
    context.environment = std::make_shared<FakeEnvironment>();
    context.ca_file = shared_test_ca().ca_file;
    auto http = new_http_client_state("QHV-Launcher-CN/0.36.8", ProxyMode::none(), context);
    EXPECT_TRUE(http.has_value());
    LauncherSettings settings = default_launcher_settings();
    settings.library_root = library.path().string();
    settings.mirror_domain = mirror_domain(mirror);
    settings.dashboard_api_url = "";
    settings.update_strategy = UpdateStrategy::Verify;
    settings.concurrent_downloads = 4;
    state = new_app_state(settings, std::move(*http), config.path());
    options.retry_delay = 1ms;
    options.tick_period = 20ms;
  }

  static std::string mirror_domain(const LoopbackServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
  }

  jobs::JobHost host() { return {sink, rt.executor(), rt.blocking_executor(), state.jobs, claims}; }
  void change_settings(const std::function<void(LauncherSettings&)>& f) { state.settings->update(f); }
  LauncherSettings settings() const { return state.settings->snapshot(); }

  fs::path game_dir(const std::string& folder = "LIVE") const { return library.path() / "QHV Library" / folder; }

  // Serves the manifest and every file (or part) below the channel's folder on `server`.
  nlohmann::json publish(const std::vector<ServedFile>& files, const std::string& version = "1.0.0-live",
                         LoopbackServer* server = nullptr, const std::string& channel_dir = "live_game",
                         bool serve_manifest = true) {
    LoopbackServer& host_server = server ? *server : mirror;
    nlohmann::json list = nlohmann::json::array();
    for (const ServedFile& f : files) {
      // A split file is its parts joined.
      std::string whole = f.content;
      if (!f.parts.empty()) {
        whole.clear();
        for (const std::string& p : f.parts) whole += p;
      }
      nlohmann::json e = {{"path", f.path}, {"size", whole.size()}, {"optional", f.optional},
                          {"language", f.language}};
      if (f.checksum) e["checksum"] = sha256_of(whole);
      nlohmann::json parts = nlohmann::json::array();
      for (std::size_t i = 0; i < f.parts.size(); ++i) {
        const std::string part_path = f.path + ".part" + std::to_string(i);
        parts.push_back({{"path", part_path}, {"checksum", sha256_of(f.parts[i])}, {"size", f.parts[i].size()}});
        serve(host_server, channel_dir, part_path, f.parts[i]);
      }
      e["parts"] = parts;
      if (f.parts.empty()) serve(host_server, channel_dir, f.path, f.content);
      list.push_back(e);
    }
    nlohmann::json manifest = {{"files", list}, {"game_version", version}};
    if (serve_manifest) {
      Route r;
      r.body = manifest.dump();
      mirror.route("/launcher/" + channel_dir + "/checksums.json", r);
    }
    return manifest;
  }

  static void serve(LoopbackServer& server, const std::string& channel_dir, const std::string& path,
                    const std::string& content, Route r = {}) {
    std::string url_path = path;
    for (char& c : url_path) {
      if (c == '\\') c = '/';
    }
    r.body = content;
    server.route("/launcher/" + channel_dir + "/" + url_path, r);
  }

  std::string url_path(const std::string& path, const std::string& channel_dir = "live_game") const {
    return "/launcher/" + channel_dir + "/" + path;
  }

  // "big.bin" of `size` bytes served in 4 KiB pieces, the first MiB at once and the rest only
  // after mirror.release(), so a pause always lands in the middle of its body.
  void publish_held_big_file(std::size_t size) {
    Route big;
    big.generated_size = size;
    big.piece_size = 4096;
    big.hold_after = std::size_t{1} << 20;
    publish({{.path = "big.bin", .content = LoopbackServer::pattern(size)}});
    mirror.route(url_path("big.bin"), big);
  }

  Result<std::string> start(install::InstallMode mode, const std::string& channel = "LIVE") {
    return install::start_install_job(host(), state, channel, mode, options);
  }

  // Starts a job and waits until its task has ended (its registry entry is gone).
  std::string run_job(install::InstallMode mode, const std::string& channel = "LIVE",
                      std::chrono::milliseconds limit = kPatience) {
    auto id = start(mode, channel);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().display());
    if (!id) return {};
    EXPECT_TRUE(wait_until_ended(*id, limit));
    return *id;
  }

  bool wait_until_ended(const std::string& id, std::chrono::milliseconds limit = kPatience) {
    return eventually([&] { return !state.jobs->find(id); }, limit);
  }

  std::vector<RecordedEvent> events_of(const std::string& id, std::string_view name = {}) const {
    std::vector<RecordedEvent> out;
    for (auto& e : sink->events()) {
      if (e.payload.value("job_id", "") == id && (name.empty() || e.name == name)) out.push_back(e);
    }
    return out;
  }

  // The phases of the one-shot progress events (tick events excluded), in order.
  std::vector<std::string> phases(const std::string& id) const {
    std::vector<std::string> out;
    std::string last;
    for (auto& e : events_of(id, "install://progress")) {
      std::string p = e.payload["phase"]["phase"];
      const bool tick = (p == "scanning" || p == "downloading") && p == last;
      if (!tick) out.push_back(p);
      last = p;
    }
    return out;
  }

  std::vector<std::string> log_lines(const std::string& id) const {
    std::vector<std::string> out;
    for (auto& e : events_of(id, "install://log")) out.push_back(e.payload["message"]);
    return out;
  }

  bool logged(const std::string& id, const std::string& line) const {
    for (const auto& l : log_lines(id)) {
      if (l == line) return true;
    }
    return false;
  }

  nlohmann::ordered_json final_event(const std::string& id) const {
    nlohmann::ordered_json last;
    int finals = 0;
    for (auto& e : events_of(id, "install://progress")) {
      std::string p = e.payload["phase"]["phase"];
      if (p == "complete" || p == "failed" || p == "cancelled") {
        ++finals;
        last = e.payload["phase"];
      }
    }
    EXPECT_EQ(finals, 1) << "exactly one final event";
    return last;
  }

  std::size_t file_requests(LoopbackServer& server) const {
    std::size_t n = 0;
    for (auto& r : server.requests()) {
      if (r.path.find("checksums.json") == std::string::npos) ++n;
    }
    return n;
  }

  // A second host (the dashboard's download domain), made on first use.
  LoopbackServer& cdn() {
    if (!cdn_) cdn_ = std::make_unique<LoopbackServer>();
    return *cdn_;
  }

  // A plain-http host (a CDN without TLS), made on first use.
  LoopbackServer& plain() {
    if (!plain_) plain_ = std::make_unique<LoopbackServer>(LoopbackServer::Scheme::Http);
    return *plain_;
  }

  TempDir library;
  TempDir config;
  LoopbackServer mirror;
  std::unique_ptr<LoopbackServer> cdn_;
  std::unique_ptr<LoopbackServer> plain_;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .blocking_threads = 2}};
  AppState state;
  install::PipelineOptions options;
  std::shared_ptr<jobs::FolderClaims> claims = jobs::FolderClaims::create();
};

}  // namespace qhv::test
