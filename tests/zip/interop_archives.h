// Archives written by other tools (7-Zip, Info-ZIP, Python's zipfile), one family per tool:
// the files each holds, how its archives are made and how they must read back. On Linux the
// tests make them at run time; the Windows build cannot start Linux tools and reads the ones
// qhv-zip-interop-archives made beforehand (interop_archives_<system>.cpp).
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qhv::test::zipfx {

using FileMap = std::map<std::string, std::string>;

// What the reader must make of an archive.
enum class Reading {
  BothWays,            // by index and as a stream, every file
  IndexOnly,           // by index; sizes behind the data, nothing asked of the stream
  IndexStreamRefused,  // by index; as a stream refused for the sizes behind the data
};

struct InteropArchive {
  std::string file{};     // in the family's folder
  std::string command{};  // a shell line run in the source folder; {out} is the archive, {src} that folder
  Reading reading = Reading::BothWays;
  bool compresses = false;  // it must hold at least one entry that is not stored
};

struct InteropFamily {
  std::string tool{};                   // the program that makes them
  bool ascii_names_only = false;        // the tool stores names as their bytes, without the UTF-8 flag
  std::optional<std::string> script{};  // written to {script} first, when the commands run one
  std::vector<InteropArchive> archives{};
};

// The three families by the tool's name: "7zz", "zip", "python3".
const InteropFamily& interop_family(const std::string& tool);
const std::vector<InteropFamily>& interop_families();

// The files (UTF-8 names, "/" between parts) a family's archives hold.
FileMap interop_files(const InteropFamily& family);

// Linux: makes every archive of the family into `out` from a source folder written below
// `work`; answers what went wrong, none when all were made.
std::optional<std::string> make_interop_archives(const InteropFamily& family, const std::filesystem::path& work,
                                                 const std::filesystem::path& out);

// The folder that holds the family's archives, made below `work` where this system can make
// them; else why there is none (the test skips, and fails under CI).
std::expected<std::filesystem::path, std::string> interop_archives(const InteropFamily& family,
                                                                  const std::filesystem::path& work);

}  // namespace qhv::test::zipfx
