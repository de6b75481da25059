// A dashboard and patch packages on a loopback HTTPS server, a library folder on disk and
// a request for the patch step, for tests of patch packages.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "http/http_client.h"
#include "install/pipeline/patch_seam.h"
#include "install/server/manifest.h"
#include "offline/patch.h"
#include "settings/settings.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/loopback_server.h"
#include "install/pipeline/pipeline_recording_sink.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "support/zip_builder.h"

namespace qhv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string sha256_hex(std::string_view data) {
  Sha256 sha;
  sha.update(data);
  return sha.finish_hex();
}

inline void put_file(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Everything below `root`, as sorted relative slash paths.
inline std::vector<std::string> tree(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct PatchListing {
  std::string from = "1.0";
  std::string to = "1.1";
  std::string path = "/p/1.0-1.1.zip";  // on the test server; empty: no url
  bool checksum = true;
  bool upper_case_checksum = false;
  bool size = true;
  std::string wrong_checksum{};  // listed instead of the true digest
  std::uint64_t wrong_size = 0;  // listed instead of the true size
};

class PatchTest : public ::testing::Test {
 protected:
  PatchTest() {
    http::ClientOptions o;
    o.ca_file = shared_test_ca().ca_file;
    client_.emplace(*http::HttpClient::create(o));
  }

  fs::path root() const { return library.path(); }
  fs::path game_dir() const { return root() / "QHV Library" / "LIVE"; }
  fs::path package() const { return root() / ".cn-launcher-tmp" / "patch-1.0-to-1.1.zip"; }

  // The dashboard lists the patches; each served package has its bytes at its path.
  void publish(const std::vector<PatchListing>& listings, const std::string& bytes) {
    nlohmann::json patches = nlohmann::json::array();
    for (const PatchListing& l : listings) {
      std::string checksum = l.checksum ? sha256_hex(bytes) : "";
      if (l.upper_case_checksum) {
        for (char& c : checksum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
      if (!l.wrong_checksum.empty()) checksum = l.wrong_checksum;
      std::uint64_t size = l.size ? bytes.size() : 0;
      if (l.wrong_size != 0) size = l.wrong_size;
      patches.push_back({{"from_version", l.from},
                         {"to_version", l.to},
                         {"url", l.path.empty() ? "" : server.url(l.path)},
                         {"checksum", checksum},
                         {"size", size}});
      if (!l.path.empty()) {
        Route r;
        r.body = bytes;
        server.route(l.path, r);
      }
    }
    dashboard(patches);
  }

  void dashboard(const nlohmann::json& patches) {
    nlohmann::json doc = {{"code", "0000"}, {"msg", ""}, {"data", {{"game_version", "1.1"}, {"patches", patches}}}};
    Route r;
    r.body = doc.dump();
    server.route("/dashboard", r);
  }

  // The manifest of the remote version: each file with the digest of its content.
  void expect_files(const std::vector<std::pair<std::string, std::string>>& files) {
    manifest.files.clear();
    for (const auto& [path, content] : files) {
      install::ManifestEntry e;
      e.path = path;
      e.checksum = sha256_hex(content);
      e.size = content.size();
      manifest.files.push_back(e);
    }
    manifest.game_version = "1.1";
  }

  install::PatchRequest request(std::string local = "1.0", std::string remote = "1.1") {
    install::PatchRequest r{sink, "job-1", "live", std::move(local), std::move(remote), manifest, token,
                            settings(), game_dir(), *client_, rt.blocking_executor()};
    r.head_timeout = head_timeout;
    r.tick_period = tick_period;
    return r;
  }

  LauncherSettings settings() const {
    LauncherSettings s = default_launcher_settings();
    s.library_root = root().string();
    s.dashboard_api_url = server.url("/dashboard");
    return s;
  }

  Result<install::PatchOutcome> apply(install::PatchRequest r) { return rt.block_on(offline::apply_patch(std::move(r))); }
  Result<install::PatchOutcome> apply() { return apply(request()); }

  // The step on a thread of its own, for tests that act while it runs.
  std::future<Result<install::PatchOutcome>> apply_in_background() {
    return std::async(std::launch::async, [this, r = request()]() mutable { return apply(std::move(r)); });
  }

  std::vector<nlohmann::ordered_json> progress() const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : sink->events()) {
      if (e.name == "install://progress") out.push_back(e.payload);
    }
    return out;
  }
  // The status texts of the step's events, in order, each once per run of equal texts.
  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& p : progress()) {
      const std::string text = p["current_file"];
      if (text.find("…") != std::string::npos && (out.empty() || out.back() != text)) out.push_back(text);
    }
    return out;
  }

  TempDir library;
  LoopbackServer server;
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .blocking_threads = 2}};
  std::optional<http::HttpClient> client_;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  async::CancellationToken token;
  install::GameManifest manifest;
  std::chrono::milliseconds head_timeout{20000};  // tests of the limit shorten it
  std::chrono::milliseconds tick_period{200};
};

}  // namespace qhv::test
