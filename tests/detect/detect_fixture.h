// Game trees, shortcuts and uninstall entries in a temporary folder, for the detection tests.
#pragma once

#include <fstream>
#include <memory>

#include "core/paths.h"
#include "detect/detect_installs.h"
#include "support/fake_platform.h"
#include "support/fake_registry.h"
#include "support/shell_link_builder.h"
#include "support/temp_dir.h"

namespace qhv::test {

// Builds the surroundings that detection looks at: game trees in a temporary folder, uninstall
// entries in a fake registry and a Start Menu shortcut. Test classes inherit DetectFixture, lay
// things out with paths relative to its folder, and hand platform() to the code under test.
// Expected paths come from at(), which spells them the way detection answers them.
inline constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view kUninstallWow =
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class DetectFixture {
 public:
  DetectFixture() {
    // Points ProgramData into the temporary folder, where shortcut() writes, so the probe finds
    // that link and not one of the host.
    folders->folders[platform::KnownFolder::ProgramData] = dir.path() / "programdata";
  }

  std::filesystem::path root() const { return dir.path(); }
  // Root-relative text as this host's absolute path.
  // A path below the fixture's folder in the form detection answers: "/" between names.
  std::string at(std::string_view relative) const {
    return path_to_slash_string(dir.path() / path_from_utf8(relative));
  }

  // Parent folders come first because a stream does not create them. The unnamed stream closes at
  // the end of its statement, so the content is written when this returns.
  void file(std::string_view relative, std::string_view content = "x") const {
    const auto path = dir.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void folder(std::string_view relative) const { std::filesystem::create_directories(dir.path() / relative); }
  // A channel folder holding the game.
  void game(std::string_view channel_dir) const { file(std::string(channel_dir) + "/qvgame.exe"); }

  // A value left out of the list is absent from the key, which differs from one given as "".
  void uninstall_entry(std::string_view key, std::string_view subkey,
                       std::initializer_list<std::pair<std::string_view, std::string>> values) {
    for (const auto& [name, value] : values) {
      registry->set(platform::RegistryHive::LocalMachine, std::string(key) + "\\" + std::string(subkey), name,
                    platform::RegistryValue::of_string(value));
    }
  }

  // The path is fixed, so a second call replaces the earlier link.
  void shortcut(const ShellLinkFixture& link) const {
    const auto bytes = link.build();
    const auto path = dir.path() / "programdata" / "Microsoft" / "Windows" / "Start Menu" / "Programs" /
                      "Quillhaven" / "Quillhaven.lnk";
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  detect::DetectPlatform platform() const { return {registry, folders}; }

  TempDir dir;
  std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
  std::shared_ptr<FakeKnownFolders> folders = std::make_shared<FakeKnownFolders>();
};

// Widens byte by byte, which is right for ASCII only; UTF-8 sequences would come out as separate
// wrong characters.
inline std::u16string u16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

}  // namespace qhv::test
