// Hostile documents, archives and lines: each through the reader that takes it, then end to
// end through the headless host against a loopback mirror. Every case ends with a clear
// error or a failed job, the host stays within a memory bound, nothing appears outside the
// case's folder and nothing is recorded as installed.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/sha256.h"
#include "install/server/dashboard.h"
#include "install/server/manifest.h"
#include "settings/settings_file.h"
#include "shell/page_request.h"
#include "support/eventually.h"
#include "support/host_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "zip/zip.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
constexpr std::size_t kMiB = qhv::json::kMiB;

// What the host may hold at its peak for any of the cases: the biggest document it reads
// is a 64 MiB manifest; without the caps the larger cases below need several times this.
constexpr std::size_t kPeakBound = 256 * kMiB;

// Zip: an offline import (the stream reader); Package: a patch package of an update (the
// central-directory reader).
enum class Kind { Manifest, Dashboard, Settings, Zip, Package, Line };

// One row of the table, used twice. The first test gives bytes to the reader and looks for
// reader_says; the second serves or sends the same bytes to a host process and looks for
// host_says. The two texts differ where the host replaces the reader's detail with a general
// message.
struct HostileCase {
  const char* what;
  Kind kind;
  std::function<std::string()> bytes;  // built when the case runs: some are large
  std::string reader_says;             // found in the reader's refusal
  std::string host_says;               // found in the answer or the failed job's reason
};

// The final size is known, so it is reserved once; the largest use repeats a two-byte piece more
// than eight million times.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string digest_of(std::string_view text) { return sha256_hex(text); }

std::string manifest_of(const std::vector<json>& files, std::string_view version = "1.0") {
  return json{{"files", files}, {"game_version", version}}.dump();
}

// Digest and size both come from the content, so an entry made here is in order except for what
// its path brings with it.
json entry(std::string path, std::string_view content = "x") {
  return {{"path", std::move(path)}, {"checksum", digest_of(content)}, {"size", content.size()}};
}

// The data is pasted in as text and not parsed, so it may be broken JSON; that is how the deep and
// the malformed dashboards get inside a well-formed start.
std::string envelope_of(const std::string& data) { return R"({"code":"0000","msg":"","data":)" + data + "}"; }

// Each entry has the same tiny content, so the names are what the cases differ in.
std::string zip_of(const std::vector<std::string>& names) {
  zipfx::ZipBuilder b;
  for (const std::string& name : names) b.add(name, "exe");
  return b.build();
}

// One real entry of 64 KiB, then 200 more directory entries that point at its local header.
// Unpacked one by one, the 201 entries would give 201 * 64 KiB, about 12.6 MiB, from 64 KiB of
// stored data.
std::string overlapping_zip() {
  zipfx::ZipBuilder b;
  b.add("QHV Library/LIVE/qvgame.exe", zipfx::sample_content(64 * 1024, 3), zipfx::methods::kStored);
  for (int i = 0; i < 200; ++i) {
    zipfx::ZipFixtureEntry e;
    e.name = "QHV Library/LIVE/qvgame.exe";
    e.data = zipfx::sample_content(64 * 1024, 3);
    e.method = zipfx::methods::kStored;
    // Zero is the index of the entry added first, so that one has to stay in front.
    e.shares_local_header_of = 0;
    b.add(std::move(e));
  }
  return b.build();
}

const std::string kDeep = std::string(1024 * 1024, '[');
// The megabyte of kDeep alone equals the dashboard's cap of 1048576 bytes. With the envelope
// around it the size check could answer, and the nesting would go untested.
const std::string kDeepSmall = std::string(100 * 1024, '[');  // within the dashboard's cap

// A row must break the one rule it names and stay within the others, or a different check answers.
// The wide line shows how close this gets: 8388576 pieces of two bytes make 16777152, and the 47
// bytes around them bring it to 16777199, which is 17 below the cap of 16777216. So it is refused
// for its number of values and not for its size.
std::vector<HostileCase> hostile_cases() {
  using namespace std::string_literals;
  const std::string nested_deeper = "nesting deeper than 256 levels";
  // For a body that cannot be decoded the host gives this general text, so such rows look for the
  // detail in the reader only. Refused paths pass through unchanged, so their rows have the same
  // text twice.
  const std::string manifest_refused = "解析 checksums.json 失败: error decoding response body";
  const std::string dashboard_refused = "解析数据面板响应失败: error decoding response body";
  return {
      // checksums.json
      {"a deep manifest", Kind::Manifest, [] { return R"({"files":)" + kDeep; }, nested_deeper, manifest_refused},
      {"a manifest with a NUL byte", Kind::Manifest, [] { return R"({"files":[]})"s + "\0junk"s; },
       "unexpected NUL byte at line 1 column 13", manifest_refused},
      {"a manifest past its cap", Kind::Manifest,
       [] { return R"({"files":[],"x":")" + std::string(65 * kMiB, 'a') + R"("})"; },
       "is larger than the limit of 67108864 bytes", manifest_refused},
      {"a wide manifest whose last entry climbs out", Kind::Manifest,
       [] {
         // The bad entry comes after 100,000 good ones, so a reader that checked only the start of
         // the list would accept the document.
         std::vector<json> files;
         for (int i = 0; i < 100'000; ++i) files.push_back(entry(fmt::format("paks/f{}.bin", i)));
         files.push_back(entry("../../escape.bin"));
         return manifest_of(files);
       },
       "checksums.json 含有不安全的路径: ../../escape.bin", "checksums.json 含有不安全的路径: ../../escape.bin"},
      {"one file spelled twice with two digests", Kind::Manifest,
       [] { return manifest_of({entry("paks/f.bin", "one"), entry("paks\\f.bin", "two")}); },
       "checksums.json 含有重复的路径: paks\\f.bin", "checksums.json 含有重复的路径: paks\\f.bin"},
      {"a device name in a manifest path", Kind::Manifest, [] { return manifest_of({entry("paks/CON")}); },
       "checksums.json 含有不安全的路径: paks/CON", "checksums.json 含有不安全的路径: paks/CON"},
      {"a manifest path ending in a dot", Kind::Manifest, [] { return manifest_of({entry("paks/a.")}); },
       "checksums.json 含有不安全的路径: paks/a.", "checksums.json 含有不安全的路径: paks/a."},
      {"a manifest path ending in a blank", Kind::Manifest, [] { return manifest_of({entry("COM1.txt ")}); },
       "checksums.json 含有不安全的路径: COM1.txt ", "checksums.json 含有不安全的路径: COM1.txt "},
      // the dashboard
      {"a deep dashboard", Kind::Dashboard, [] { return envelope_of(R"({"patches":)" + kDeepSmall); }, nested_deeper,
       dashboard_refused},
      {"a dashboard with a NUL byte", Kind::Dashboard, [] { return envelope_of("{}") + "\0"s; },
       "unexpected NUL byte", dashboard_refused},
      {"a dashboard past its cap", Kind::Dashboard,
       [] { return envelope_of(R"({"docs_url":")" + std::string(200 * kMiB, 'a') + R"("})"); },
       "is larger than the limit of 1048576 bytes", dashboard_refused},
      {"a wide dashboard whose last rule is a number", Kind::Dashboard,
       [] { return envelope_of(R"({"rules":[)" + repeated("{},", 50'000) + "5]}"); },
       "invalid type: integer `5`, expected struct RuleEntry", dashboard_refused},
      {"a dashboard with a repeated key", Kind::Dashboard,
       [] { return envelope_of(R"({"game_version":"1.1","game_version":"9.9"})"); },
       "duplicate field `game_version`", dashboard_refused},
      // settings.json as found at start
      {"deep settings", Kind::Settings, [] { return R"({"launch_option_selection":)" + kDeep; }, nested_deeper,
       nested_deeper},
      {"settings with a NUL byte", Kind::Settings, [] { return R"({"selected_channel":"LIVE"})"s + "\0x"s; },
       "unexpected NUL byte", "unexpected NUL byte"},
      {"settings past their cap", Kind::Settings, [] { return std::string(17 * kMiB, ' ') + "{}"; },
       "is larger than the limit of 16777216 bytes", "is larger than the limit of 16777216 bytes"},
      {"settings naming a field twice", Kind::Settings,
       [] { return R"({"library_root":"/a","library_root":"/b"})"s; }, "duplicate field `library_root`",
       "duplicate field `library_root`"},
      {"wide settings whose last channel is broken", Kind::Settings,
       [] {
         // Each channel ends with a comma and LAST closes the list, so the text is valid JSON and
         // the one fault is the type of the last field.
         std::string channels;
         for (int i = 0; i < 100'000; ++i) channels += fmt::format(R"("C{}":{{"installed":false}},)", i);
         return R"({"channels":{)" + channels + R"("LAST":{"installed":"yes"}}})";
       },
       "invalid type: string \"yes\", expected a boolean", "invalid type: string \"yes\", expected a boolean"},
      // offline archives
      {"a patch package of 200 entries on one local entry", Kind::Package, overlapping_zip, "overlap", "overlap"},
      {"a device name as the channel folder", Kind::Zip, [] { return zip_of({"QHV Library/CON/qvgame.exe"}); },
       "QHV Library/CON/qvgame.exe", "qvgame.exe"},
      {"a channel folder ending in a dot", Kind::Zip, [] { return zip_of({"QHV Library/LIVE./qvgame.exe"}); },
       "QHV Library/LIVE./qvgame.exe", "qvgame.exe"},
      {"a channel folder ending in a blank", Kind::Zip, [] { return zip_of({"QHV Library/LIVE /qvgame.exe"}); },
       "QHV Library/LIVE /qvgame.exe", "qvgame.exe"},
      {"an entry that climbs out", Kind::Zip, [] { return zip_of({"QHV Library/../../escape/qvgame.exe"}); },
       "QHV Library/../../escape/qvgame.exe", "qvgame.exe"},
      // request lines
      {"a deep line", Kind::Line, [] { return R"({"id":1,"cmd":"load_settings","args":)" + kDeep; },
       nested_deeper, nested_deeper},
      {"a line with a NUL byte", Kind::Line, [] { return R"({"id":2,"cmd":"load_settings"})"s + "\0x"s; },
       "unexpected NUL byte", "unexpected NUL byte"},
      {"a line past its cap", Kind::Line, [] { return std::string(17 * kMiB, ' '); },
       "is larger than the limit of 16777216 bytes", "is larger than the limit of 16777216 bytes"},
      {"a wide line", Kind::Line,
       [] { return R"({"id":3,"cmd":"load_settings","args":{"x":[)" + repeated("0,", 8 * 1024 * 1024 - 32) + "0]}}"; },
       "more than", "more than"},
  };
}

// The reader's refusal of the bytes, or "" when it accepted them.
std::string reader_refusal(const HostileCase& c, const std::string& bytes, const fs::path& scratch) {
  switch (c.kind) {
    case Kind::Manifest: {
      // Manifests are refused in two stages. Broken text is reported by the parser with its
      // position; text that parses can still be refused by manifest_from_body, for instance for a
      // path that climbs out.
      auto parsed = install::parse_game_manifest(bytes);
      if (!parsed) return parsed.error().message;
      auto checked = install::manifest_from_body(bytes);
      return checked ? "" : checked.error().display();
    }
    case Kind::Dashboard: {
      auto parsed = install::parse_api_envelope(bytes);
      return parsed ? "" : parsed.error().message;
    }
    case Kind::Settings: {
      fs::create_directories(scratch);
      // This reader takes a folder and not bytes, so the document is first written under the name
      // it looks for.
      zipfx::write_file(scratch / "settings.json", bytes);
      auto loaded = load_settings_file(scratch);
      return loaded ? "" : loaded.error().display();
    }
    case Kind::Zip:
    case Kind::Package: {
      fs::create_directories(scratch);
      zipfx::write_file(scratch / "case.zip", bytes);
      auto archive = zip::ZipArchive::open(scratch / "case.zip");
      if (!archive) return archive.error().message();
      for (const zip::ZipEntry& e : archive->entries()) {
        // An archive that opens is still refused for an unsafe name. The name is put in front of
        // the message because the rows look for it there.
        if (auto safe = zip::require_safe_path(e.name); !safe) return e.name + ": " + safe.error().message();
      }
      return "";
    }
    case Kind::Line: {
      auto parsed = shell::parse_page_request(bytes);
      return parsed ? "" : parsed.error().text;
    }
  }
  // Each kind returns inside the switch; this line gives the function a return on the path the
  // compiler still sees.
  return "";
}

TEST(HostileInput, every_reader_refuses_its_hostile_document_with_a_clear_error) {
  TempDir dir;
  int n = 0;
  for (const HostileCase& c : hostile_cases()) {
    // The counter gives each case a scratch folder of its own, so no case finds a settings.json or
    // case.zip left by an earlier one.
    const std::string refusal = reader_refusal(c, c.bytes(), dir.path() / std::to_string(n++));
    EXPECT_NE(refusal, "") << c.what;
    EXPECT_NE(refusal.find(c.reader_says), std::string::npos) << c.what << ": " << refusal.substr(0, 500);
    // Some inputs are many megabytes, so a message that quoted its input in full would break this
    // bound. The line above cuts its output to 500 characters for the same reason.
    EXPECT_LT(refusal.size(), 2048u) << c.what;
  }
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> tree_of(const fs::path& root) {
  std::set<std::string> out;
  // Folders are listed as well as files, so even an empty folder made in the wrong place shows up.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    out.insert(fs::relative(it->path(), root).generic_string());
  }
  return out;
}

std::string error_text(const json& answer) {
  const json& e = answer["error"];
  // An error is either a plain string or an object. The object is dumped with invalid UTF-8
  // replaced, since dump() throws on it by default and a hostile name may carry it.
  return e.is_string() ? e.get<std::string>() : e.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Holds what the end-to-end cases share: one folder, one loopback server and the log lines of the
// running job. The folder is emptied, the routes are set and the log is cleared at the start of
// each case, before that case's host is started.
class HostileHost : public ::testing::Test {
 protected:
  fs::path root() const { return dir.path(); }
  fs::path library() const { return root() / "library"; }
  fs::path config_dir() const { return root() / "config" / "com.qhv-cn.launcher"; }

  std::vector<std::string> env() const {
    auto e = env_for(root());
    e.push_back("QHV_TEST_CA_FILE=" + shared_test_ca().ca_file.string());
    return e;
  }

  // By default the dashboard address is empty and the strategy is "verify", so the manifest and
  // import cases do not depend on a dashboard.
  json settings_for(Kind kind) const {
    json s = {{"library_root", library().string()},
              {"mirror_domain", "127.0.0.1:" + std::to_string(server.port())},
              {"dashboard_api_url", ""},
              {"update_strategy", "verify"}};
    if (kind == Kind::Dashboard || kind == Kind::Package) {
      // An update by patch asks the dashboard first.
      s["dashboard_api_url"] = server.url("/dashboard");
      s["update_strategy"] = "patch";
      // Version 1.0 is the from_version of the published patch, which makes the patch fit this
      // install. The record is written out in full because the test later compares the channels
      // the host loads with exactly this value.
      s["channels"] = {{"LIVE", {{"installed", true}, {"version", "1.0"}, {"key", ""}, {"installed_languages", json::array()}}}};
    }
    return s;
  }

  // The package's routes: the dashboard names it, the manifest lists a file the mirror
  // does not have, so that the full check after a refused package fails too.
  void publish_package(const std::string& package) {
    // Digest and size are the true ones of the hostile package, so it gets past those checks and
    // has to be refused for its contents.
    const json patch = {{"from_version", "1.0"}, {"to_version", "1.1"}, {"url", server.url("/p.zip")},
                        {"checksum", digest_of(package)}, {"size", package.size()}};
    const json data = {{"game_version", "1.1"}, {"patches", json::array({patch})}};
    Route dashboard;
    dashboard.body = envelope_of(data.dump());
    server.route("/dashboard", dashboard);
    Route manifest;
    manifest.body = manifest_of({entry("paks/a.vpk")}, "1.1");
    server.route("/launcher/live_game/checksums.json", manifest);
    Route p;
    p.body = package;
    server.route("/p.zip", p);
  }

  // Everything the host has logged so far.
  std::string log_text() const {
    std::string text;
    const fs::path folder = root() / "data" / "com.qhv-cn.launcher" / "logs";
    // The folder may not exist yet while the host is starting; an empty text lets the caller poll
    // again.
    if (!fs::is_directory(folder)) return text;
    for (const auto& file : fs::directory_iterator(folder)) text += zipfx::read_file(file.path());
    return text;
  }

  // Reads until the job ends; answers its final phase. The job's log lines are kept.
  json final_phase(HostProcess& host) {
    for (;;) {
      const std::string line = host.next_line();
      if (line.empty()) return nullptr;
      const json j = json::parse(line);
      if (j.contains("id")) {
        // A refused start has no job and would bring no final phase, so it is answered as a phase
        // of its own, which the caller reports as not "failed". An accepted start is skipped, and
        // reading goes on with the job's events.
        if (j["ok"] != true) return {{"phase", "refused"}, {"reason", error_text(j)}};
        continue;
      }
      // Log lines are gathered on the way, because a refused package is named there and not in the
      // job's final reason.
      if (j["event"] == "install://log") logs += j["payload"]["message"].get<std::string>() + "\n";
      if (j["event"] != "install://progress") continue;
      const json& phase = j["payload"]["phase"];
      // Other phases are steps on the way; these three end the job.
      if (phase["phase"] == "complete" || phase["phase"] == "failed" || phase["phase"] == "cancelled") return phase;
    }
  }

  TempDir dir;
  LoopbackServer server;
  std::string logs;
};

TEST_F(HostileHost, every_hostile_case_ends_in_a_clear_error_within_bounds_and_records_nothing) {
  for (const HostileCase& c : hostile_cases()) {
    SCOPED_TRACE(c.what);
    // Removes the root itself, and the next line creates it again along with the library, so no
    // file of the previous case can pass for one of this case.
    fs::remove_all(root());
    fs::create_directories(library());
    // Built once and kept: the same bytes are served or sent, and for settings they are compared
    // with the file at the end.
    const std::string bytes = c.bytes();
    fs::path zip_path = root() / "archives" / "case.zip";
    // Stays empty for the cases that save no settings; the host must then load no channels at all.
    std::optional<json> saved;
    fs::create_directories(config_dir());
    fs::create_directories(zip_path.parent_path());
    // The host reads its settings as it starts, so the file has to be there before the process is
    // created below.
    if (c.kind == Kind::Settings) zipfx::write_file(config_dir() / "settings.json", bytes);
    if (c.kind == Kind::Zip) zipfx::write_file(zip_path, bytes);
    Route route;
    route.body = bytes;
    server.route(c.kind == Kind::Manifest ? "/launcher/live_game/checksums.json" : "/dashboard", route);
    // This has to follow the plain route above, which for a package has just put the archive's
    // bytes under /dashboard; here that path gets a proper dashboard instead.
    if (c.kind == Kind::Package) publish_package(bytes);
    logs.clear();

    HostProcess host(env());
    // A save would replace the broken settings.json, which has to be unchanged at the end. Request
    // lines are refused before any command runs, so they need no settings either.
    if (c.kind != Kind::Settings && c.kind != Kind::Line) {
      saved = settings_for(c.kind);
      const json save = {{"id", 1}, {"cmd", "save_settings"}, {"args", {{"settings", *saved}}}};
      ASSERT_EQ(host.request(save.dump())["ok"], true);
    }
    // Taken after the save, so that the settings file it writes does not count as new.
    const std::set<std::string> before = tree_of(root());

    std::string outcome;
    // The kinds that start a job leave outcome empty, which sends them to final_phase below;
    // settings and lines fill it here.
    switch (c.kind) {
      case Kind::Manifest:
        host.send(R"({"id":2,"cmd":"start_online_install","args":{"channel":"LIVE"}})");
        break;
      // Both kinds come in through an update, which asks the dashboard first: one is refused at
      // that answer, the other at the package the answer names.
      case Kind::Dashboard:
      case Kind::Package:
        host.send(R"({"id":2,"cmd":"start_update","args":{"channel":"LIVE"}})");
        break;
      case Kind::Zip: {
        const json call = {{"id", 2},
                           {"cmd", "start_offline_import"},
                           {"args",
                            {{"installRoot", library().string()},
                             {"source", {{"type", "zip"}, {"path", zip_path.string()}}},
                             {"verifyAfter", false}}}};
        host.send(call.dump());
        break;
      }
      case Kind::Settings:
        // The start goes on with the defaults and logs why.
        EXPECT_TRUE(eventually([&] {
          // The log is read anew on each try, and the last text is kept for the failure message
          // and the checks below.
          outcome = log_text();
          return outcome.find("加载 settings.json 失败，使用默认值: ") != std::string::npos;
        })) << outcome;
        break;
      case Kind::Line: {
        // The bytes are sent as one line, so a case of this kind must not contain a line break.
        const json answer = host.request(bytes);
        EXPECT_TRUE(answer["id"].is_null());
        EXPECT_EQ(answer["ok"], false);
        outcome = error_text(answer);
        break;
      }
    }
    if (outcome.empty()) {
      const json end = final_phase(host);
      EXPECT_EQ(end["phase"], "failed") << end.dump();
      // A refused package is logged; the job then fails in the full check.
      outcome = end.value("reason", "");
      // The reason is measured before the log is added, because the bound is meant for the message
      // and not for the whole log.
      EXPECT_LT(outcome.size(), 2048u);
      // The expected text may stand in either place: "overlap" is looked for in the log, an unsafe
      // manifest path in the reason.
      outcome += "\n" + logs;
    } else {
      EXPECT_LT(outcome.size(), 2048u);
    }
    EXPECT_NE(outcome.find(c.host_says), std::string::npos) << outcome.substr(0, 500);

    // Read while the host is still running and after the case is over, so the peak includes the
    // hostile input.
    const std::size_t peak = host.peak_rss_bytes();
    // A peak of zero would mean that nothing was measured, and the upper bound would then pass
    // without proving anything.
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, kPeakBound) << peak / kMiB << " MiB";

    // The host still serves, and has recorded nothing.
    const json loaded = host.request(R"({"id":3,"cmd":"load_settings","args":{}})");
    ASSERT_EQ(loaded["ok"], true);
    // The channels must equal what was saved before the request. An install recorded by a failed
    // job, or a changed version, would differ.
    EXPECT_EQ(loaded["value"]["channels"], saved ? saved->value("channels", json::object()) : json::object());
    // The host ends before the folders are compared, so nothing it still had to write is missed.
    host.close_input();
    EXPECT_EQ(host.wait(), 0);

    // New since the request: the channel's folder (the install makes it first), the job's
    // log lines; nothing else.
    for (const std::string& path : tree_of(root())) {
      if (before.contains(path)) continue;
      // An escape would show here. From library/QHV Library/LIVE the path ../../escape.bin leads
      // to library/escape.bin, which is still below the root but not among the allowed paths.
      const bool allowed = path == "data" || path.starts_with("data/") || path == "library/QHV Library" ||
                           path == "library/QHV Library/LIVE" || path.starts_with("library/.cn-launcher-tmp");
      EXPECT_TRUE(allowed) << path;
    }
    if (c.kind == Kind::Settings) {
      std::ifstream in(config_dir() / "settings.json", std::ios::binary);
      const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // Compared inside EXPECT_TRUE, so that a failure prints one short line and not two texts of
      // up to 17 MiB.
      EXPECT_TRUE(kept == bytes) << "settings.json changed";
    }
  }
}

}  // namespace
}  // namespace qhv::test
