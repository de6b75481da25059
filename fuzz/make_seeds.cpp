// fuzz_make_seeds FOLDER: writes the seed inputs of the fuzz targets into FOLDER/json,
// FOLDER/request, FOLDER/zip, FOLDER/config and FOLDER/lnk: documents, archives, configuration
// text and shortcuts of the kinds the tests use.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/shell_link_builder.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace qhv::test::zipfx;

// Each element becomes one docN.json file, numbered by its position. The number list brackets the
// unsigned 64-bit limit: 18446744073709551615 is the largest value that fits, and the next one is
// one too many. The same list carries an escaped NUL and a surrogate pair. The last two elements
// are an object that repeats the key "b" and an empty object behind a UTF-8 byte order mark.
const std::vector<std::string> kDocuments = {
    R"({"schema_version":1,"library_root":"D:\\Games","selected_channel":"LIVE","mirror_domain":"mirror.example","proxy_mode":{"custom":{"url":"http://127.0.0.1:8080"}},"installed_channels":{"LIVE":true},"launch_option_selection":{"preset":"default","flags":["-novid"]}})",
    R"({"code":"0000","msg":"ok","data":{"game_version":"1.0.1","download_domain":"cdn.example","patches":[{"from_version":"1.0.0","to_version":"1.0.1","url":"https://cdn.example/p.zip","size":123,"sha256":"ab"}],"rules":[["i","t"]],"announcement":{"title":"a","content":"b"},"force_update":false}})",
    R"({"version":"1.0.1","files":[{"path":"qvgame.exe","size":10,"sha256":"00","parts":[{"path":"qvgame.exe.p0","size":5}]},{"path":"paks\\a.rpak","size":0,"sha256":""}]})",
    R"({"game_version":"1.2.3-live","blog_slug":"r1","languages":["zh_CN","en_US"],"files":[{"path":"Vorn/a.pak","checksum":"0a1b","size":10,"optional":true,"language":"zh_CN","parts":[{"path":"Vorn/a.pak.001","checksum":"ff","size":5}]},{"path":"./vorn//B.pak","x":{"size":-1}}]})",
    R"([0, -1, 4.5, 1e2, 18446744073709551615, 18446744073709551616, "\u0000\ud83d\ude00", null, true])",
    R"({"b": 1, "a": [true, null], "b": "x"})",
    "\xEF\xBB\xBF{}",
};

// The first five are single messages. The last one is four lines in one file: a request without a
// command, an array, text that is not JSON, and a valid request with no final line feed.
const std::vector<std::string> kRequests = {
    R"({"id":1,"cmd":"get_launcher_version","args":{}})",
    R"({"id":2,"cmd":"save_settings","args":{"settings":{"selected_channel":"LIVE"}}})",
    R"({"id":3,"cmd":"pause_install","args":{"jobId":"j","paused":true}})",
    R"({"id":4,"cmd":"ping_host","bytes":true,"args":{"a":1}})",
    R"({"id":5,"cmd":"plugin:dialog|open","args":{"directory":true,"filters":[{"name":"Zip","extensions":["zip"]}]}})",
    "{\"id\":6}\n[1,2]\nnot json\n{\"id\":7,\"cmd\":\"load_settings\"}",
};

// Beyond the plain first text, these cover a byte order mark, a tab separator, CRLF and blank
// lines, both comment styles, a signed number without a leading digit, a surplus value, a missing
// value, and 1e999, which is too large for a double.
const std::vector<std::string> kConfigTexts = {
    "mouse_sensitivity \"2.5\"\ncl_fovScale \"1.1\"",
    "\xEF\xBB\xBF  gamepad_aim_speed\t\"1e-3\" // note\r\n\r\n# comment\ncl_fovScale \"+.5\"\n",
    "mouse_sensitivity \"1\" \"2\"\nkey-bad \"1\"\nmouse_sensitivity\ncl_fovScale \"1e999\"\n",
};

// Ends the whole program with status 1 when the file cannot be opened or takes fewer bytes than
// given, so a failed run does not go on to the next seed.
void write_to(const fs::path& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // The null test must come first, since it keeps fwrite from being called without a file. Empty
  // content passes: 0 bytes written equals size 0.
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fclose(f);
}

// The order of the push_back calls fixes the file numbers: the seven compression methods give
// archive0 to archive6, the data descriptor archive7, and so on up to archive20. Adding a case in
// the middle renumbers those after it.
std::vector<std::string> archives() {
  std::vector<std::string> out;
  const std::string text = sample_content(3000, 1);
  for (std::uint16_t m : {methods::kStored, methods::kDeflate, methods::kDeflate64,
                          methods::kBzip2, methods::kLzma, methods::kZstd, methods::kXz}) {
    out.push_back(ZipBuilder().add("QHV Library/LIVE/qvgame.exe", text, m).add_dir("dir/").build());
  }
  auto entry = [](std::string name, std::string data, std::uint16_t method = methods::kDeflate) {
    ZipFixtureEntry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
  };
  ZipFixtureEntry descriptor = entry("d.bin", text);
  descriptor.data_descriptor = true;
  out.push_back(ZipBuilder().add(descriptor).build());
  ZipFixtureEntry big = entry("z64.bin", "zip64");
  big.zip64 = true;
  out.push_back(ZipBuilder().add(big).zip64_end_records().build());
  // The comment is itself the four-byte signature of an end record, so a search backwards from the
  // end of the file meets it before the real record.
  out.push_back(ZipBuilder().add("a.txt", "x").leading_split_marker().comment("PK\x05\x06").build());
  ZipFixtureEntry utf8 = entry("中文/文件.txt", "u");
  utf8.utf8 = true;
  out.push_back(ZipBuilder().add(utf8).add("..\\evil.dll", "e").without_central_directory().build());
  ZipFixtureEntry bad_crc = entry("crc.bin", text);
  // The checksum is a set value, not one worked out from the 3000 bytes of content.
  bad_crc.crc = 1;
  out.push_back(ZipBuilder().add(bad_crc).build());
  ZipFixtureEntry shared = entry("a.bin", text, methods::kStored);
  // Index 0 is the first entry added to the builder, so the plain a.bin has to be added before
  // this one.
  shared.shares_local_header_of = 0;
  out.push_back(ZipBuilder().add("a.bin", text, methods::kStored).add(shared).build());
  // One of each kind of file the offline package classification refuses or surveys.
  auto headed = [](std::string head, std::size_t size) {
    // Pads with zero bytes up to the size. A literal such as "MZ\x90\x00" arrives as a C string
    // and stops at its NUL, three bytes long; the padding puts that zero back.
    head.resize(size, '\0');
    return head;
  };
  // A zip end record takes at least 22 bytes, so 21 is the largest size that cannot hold one.
  out.push_back(headed("PK\x05\x06", 21));                       // too small
  out.push_back(headed("7z\xBC\xAF\x27\x1C", 64));                // a 7z archive
  out.push_back(headed("MZ\x90\x00", 64));                        // an executable
  out.push_back(headed("Rar!\x1A\x07\x00", 64));                 // a RAR archive
  out.push_back(headed("\x1f\x8b\x08\x00", 64));                // gzip: no zip signature
  out.push_back(headed("PK\x01\x02", 64));                        // a central header first
  out.push_back(ZipBuilder().add("QHV Library/LIVE/qvgame.exe", "exe").without_central_directory().build());
  // Mixes a folder entry, a file under it, a file in a different top folder and a name written
  // with backslashes.
  out.push_back(ZipBuilder()
                    .add_dir("QHV Library/LIVE/")
                    .add("QHV Library/LIVE/qvgame.exe", text)
                    .add("Qhv Launcher/x.dll", "x")
                    .add("QHV Library\\LIVE\\b.txt", "b")
                    .build());
  return out;
}

// Returns raw bytes rather than strings; main converts them when writing. The last element is a
// fixture with nothing set.
std::vector<std::vector<std::uint8_t>> shortcuts() {
  using qhv::test::ShellLinkFixture;
  ShellLinkFixture ansi = qhv::test::typical_shell_link();
  ansi.unicode = false;
  ShellLinkFixture relative_only;
  relative_only.relative_path = u"..\\..\\QHV Launcher\\launcher.exe";
  ShellLinkFixture empty_working;
  empty_working.working_dir = u"";
  return {qhv::test::typical_shell_link().build(), ansi.build(), relative_only.build(),
          empty_working.build(), ShellLinkFixture{}.build()};
}

}  // namespace

// Exits with 2 on a wrong argument count and 0 once all seeds are written. Folders that already
// exist are accepted, so a second run overwrites files of the same name and leaves others in
// place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (const char* sub : {"json", "request", "zip", "config", "lnk"}) fs::create_directories(root / sub);
  for (std::size_t i = 0; i < kDocuments.size(); ++i)
    write_to(root / "json" / ("doc" + std::to_string(i) + ".json"), kDocuments[i]);
  for (std::size_t i = 0; i < kRequests.size(); ++i)
    write_to(root / "request" / ("request" + std::to_string(i) + ".txt"), kRequests[i]);
  for (std::size_t i = 0; i < kConfigTexts.size(); ++i)
    write_to(root / "config" / ("config" + std::to_string(i) + ".cfg"), kConfigTexts[i]);
  const auto zips = archives();
  for (std::size_t i = 0; i < zips.size(); ++i)
    write_to(root / "zip" / ("archive" + std::to_string(i) + ".zip"), zips[i]);
  const auto links = shortcuts();
  // The string is built from the iterator range, so zero bytes inside a shortcut are kept.
  for (std::size_t i = 0; i < links.size(); ++i)
    write_to(root / "lnk" / ("shortcut" + std::to_string(i) + ".lnk"), std::string(links[i].begin(), links[i].end()));
  return 0;
}
