// Update jobs with the patch strategy, end to end through the headless host, against a
// loopback mirror, dashboard and package host.
#include <gmock/gmock.h>

#include "patch_fixture.h"
#include "support/host_process.h"

namespace qhv::test {
namespace {

// These bytes go into both the package and the mirror's copy, so a.vpk ends up the same whichever
// way an update takes. The tests tell the two ways apart by request counts and phases, not by
// content.
const std::string kNew = "the new version of a.vpk";

// The constructor sets up the mirror and the package but no dashboard answer. A test must call
// publish_patch before run_update, since the digest announced there decides which way the update
// goes.
class PatchHost : public ::testing::Test {
 protected:
  PatchHost() {
    const std::string package = zipfx::ZipBuilder().add("QHV Library/LIVE/paks/a.vpk", kNew).build();
    // Checksum and size are derived from kNew, so a full check accepts the mirror's file and
    // rejects the old one on disk.
    nlohmann::json manifest = {
        {"files", nlohmann::json::array(
                      {{{"path", "paks/a.vpk"}, {"checksum", sha256_hex(kNew)}, {"size", kNew.size()}}})},
        {"game_version", "1.1"}};
    Route m;
    m.body = manifest.dump();
    server.route("/launcher/live_game/checksums.json", m);
    Route file;
    file.body = kNew;
    server.route("/launcher/live_game/paks/a.vpk", file);
    Route p;
    p.body = package;
    server.route("/p.zip", p);
    package_digest = sha256_hex(package);
    package_size = package.size();
    put_file(root() / "QHV Library" / "LIVE" / "paks" / "a.vpk", "the old version");
  }

  fs::path root() const { return dir.path() / "library"; }

  // The checksum is the caller's choice while the size stays the package's real one, so a wrong
  // digest is the only thing that can spoil the patch.
  void publish_patch(const std::string& checksum) {
    nlohmann::json patch = {{"from_version", "1.0"}, {"to_version", "1.1"}, {"url", server.url("/p.zip")},
                            {"checksum", checksum}, {"size", package_size}};
    nlohmann::json data = {{"game_version", "1.1"}, {"patches", nlohmann::json::array({patch})}};
    nlohmann::json doc = {{"code", "0000"}, {"msg", ""}, {"data", data}};
    Route d;
    d.body = doc.dump();
    server.route("/dashboard", d);
  }

  // Runs one update of LIVE from 1.0; answers the job's final phase, with its log lines.
  nlohmann::json run_update(HostProcess& host) {
    // The mirror is given as host and port alone, while the dashboard gets a whole URL.
    nlohmann::json settings = {{"library_root", root().string()},
                               {"mirror_domain", "127.0.0.1:" + std::to_string(server.port())},
                               {"dashboard_api_url", server.url("/dashboard")},
                               {"update_strategy", "patch"},
                               {"channels", {{"LIVE", {{"installed", true}, {"version", "1.0"}}}}}};
    nlohmann::json save = {{"id", 1}, {"cmd", "save_settings"}, {"args", {{"settings", settings}}}};
    // The reply is awaited here, so the settings are stored before the job that depends on them
    // starts.
    EXPECT_EQ(host.request(save.dump())["ok"], true);
    // This one is sent without waiting for its reply: reply and job events arrive on one stream,
    // and the loop below must see them all in whatever order they come.
    host.send(R"({"id":2,"cmd":"start_update","args":{"channel":"LIVE"}})");
    for (;;) {
      const std::string line = host.next_line();
      // The null answered here equals no expected phase, so a stream that ends early fails the
      // test instead of looping forever.
      if (line.empty()) return nullptr;
      auto j = nlohmann::json::parse(line);
      if (j.contains("id")) {
        EXPECT_EQ(j["ok"], true) << line;
        continue;
      }
      // Log lines must be picked up before the next check, which skips whatever is not a progress
      // event.
      if (j["event"] == "install://log") logs.push_back(j["payload"]["message"]);
      if (j["event"] != "install://progress") continue;
      const std::string phase = j["payload"]["phase"]["phase"];
      phases.push_back(phase);
      // The whole phase object is answered, not only its name, so a failed comparison also prints
      // what else the phase carries.
      if (phase == "complete" || phase == "failed" || phase == "cancelled") return j["payload"]["phase"];
    }
  }

  std::size_t game_file_requests() const { return server.request_count("/launcher/live_game/paks/a.vpk"); }

  TempDir dir;
  LoopbackServer server;
  std::string package_digest;
  std::size_t package_size = 0;
  std::vector<std::string> logs;
  std::vector<std::string> phases;
};

// Takes the test's temporary folder, not the library below it.
std::vector<std::string> host_env(const fs::path& root) {
  auto env = env_for(root);
  env.push_back("QHV_TEST_CA_FILE=" + shared_test_ca().ca_file.string());
  return env;
}

TEST_F(PatchHost, an_update_applies_the_package_without_fetching_game_files) {
  publish_patch(package_digest);
  HostProcess host(host_env(dir.path()));
  auto end = run_update(host);
  EXPECT_EQ(end, nlohmann::json({{"phase", "complete"}}));
  // With the same bytes on the mirror, only this zero shows that the new content came out of the
  // package.
  EXPECT_EQ(game_file_requests(), 0u);
  EXPECT_EQ(server.request_count("/p.zip"), 1u);
  EXPECT_EQ(read_text(root() / "QHV Library" / "LIVE" / "paks" / "a.vpk"), kNew);
  EXPECT_FALSE(fs::exists(root() / ".cn-launcher-tmp" / "patch-1.0-to-1.1.zip"));
  EXPECT_THAT(logs, ::testing::Contains("补丁包应用完成 ✓"));
  // Nothing is scanned after the package: the step's downloading events, then the end.
  EXPECT_THAT(phases, ::testing::Not(::testing::Contains("scanning")));
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "complete"), 1);
  // The job must also have stored its result: the version moves from the saved 1.0 to 1.1.
  auto loaded = host.request(R"({"id":3,"cmd":"load_settings","args":{}})");
  EXPECT_EQ(loaded["value"]["channels"]["LIVE"]["version"], "1.1");
  EXPECT_EQ(loaded["value"]["channels"]["LIVE"]["installed"], true);
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

TEST_F(PatchHost, a_digest_mismatch_falls_back_to_the_full_check) {
  // As long as a SHA-256 in hex but not the package's digest, so the mismatch shows only once the
  // package is checked.
  publish_patch(std::string(64, 'b'));
  HostProcess host(host_env(dir.path()));
  auto end = run_update(host);
  EXPECT_EQ(end, nlohmann::json({{"phase", "complete"}}));
  EXPECT_THAT(logs, ::testing::Contains("补丁包应用失败: 校验失败: " + server.url("/p.zip") + " — 回退到完整校验"));
  // The old a.vpk does not match the manifest, so the full check fetches it, and just once.
  EXPECT_EQ(game_file_requests(), 1u);
  EXPECT_THAT(phases, ::testing::Contains("scanning"));
  EXPECT_EQ(read_text(root() / "QHV Library" / "LIVE" / "paks" / "a.vpk"), kNew);
  auto loaded = host.request(R"({"id":3,"cmd":"load_settings","args":{}})");
  EXPECT_EQ(loaded["value"]["channels"]["LIVE"]["version"], "1.1");
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace qhv::test
