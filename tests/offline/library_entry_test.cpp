/*
 * Checks, with tables of cases, how the name stored in an archive becomes a place in the library.
 * The raw name is first tested for one of the two library folders, then resolved to a relative
 * path or to nothing, and the resolved path is what a channel is read from. Patch packages take
 * another route, which swaps the channel folder named in the entry for the one being patched. The
 * tests pass plain text and paths and create no files.
 */
#include "offline/library_entry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qhv::offline {
namespace {

namespace fs = std::filesystem;

// The slash belongs to the match: "QHV Library/" counts and the bare "QHV Library" does not. Only
// the start of the name is judged, and a look-alike last letter (the bytes C3 BF) is no match.
TEST(IsLibraryEntry, takes_the_two_folders_in_any_case_with_forward_slashes_only) {
  struct Case {
    std::string name;
    bool library;
  };
  const std::vector<Case> cases = {
      {"QHV Library/LIVE/qvgame.exe", true},
      {"qhv library/x", true},
      {"QHV Library/", true},
      {"Qhv Launcher/x.dll", true},
      {"QHV LAUNCHER/", true},
      {"QHV Library\\LIVE\\qvgame.exe", false},
      {"QHV Library", false},
      {"QHV Launcher", false},
      {"Library/QHV", false},
      {"/QHV Library/x", false},
      {"../evil.dll", false},
      {"QHV Librar\xC3\xBF/x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_library_entry(c.name), c.library) << c.name;
}

// Dot segments are folded before the judgement, so "QHV Library/LIVE/../PTE/qvgame.exe" belongs to
// PTE, and "QHV Library/../evil.dll" gives nothing although its prefix fits. The channel is the
// folder directly holding qvgame.exe, hence "bin" for LIVE/bin.
TEST(ResolveLibraryEntry, judges_the_resolved_path_not_the_stored_name) {
  struct Case {
    std::string name;
    std::optional<std::string> target;  // generic form
    std::optional<std::string> channel;
  };
  const std::vector<Case> cases = {
      {"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/qvgame.exe", "LIVE"},
      {"qhv library/live/QVGAME.EXE", "qhv library/live/QVGAME.EXE", "live"},
      {"QHV Library/LIVE/bin/qvgame.exe", "QHV Library/LIVE/bin/qvgame.exe", "bin"},
      {"QHV Library/LIVE/paks/common.rpak", "QHV Library/LIVE/paks/common.rpak", std::nullopt},
      {"QHV Launcher/readme.txt", "QHV Launcher/readme.txt", std::nullopt},
      {"QHV Launcher/LIVE/qvgame.exe", "QHV Launcher/LIVE/qvgame.exe", std::nullopt},
      {"QHV Library/LIVE/../PTE/qvgame.exe", "QHV Library/PTE/qvgame.exe", "PTE"},
      // Resolves to the library root itself: written there, but names no channel.
      {"QHV Library/x/../qvgame.exe", "QHV Library/qvgame.exe", std::nullopt},
      {"QHV Library/../evil.dll", std::nullopt, std::nullopt},
      {"QHV Library/../QHV Launcher/x", "QHV Launcher/x", std::nullopt},
      {"QHV Library/../../evil.dll", std::nullopt, std::nullopt},
      {"QHV Library/..", std::nullopt, std::nullopt},
      {"QHV Library/", std::nullopt, std::nullopt},
      {"QHV Library/./", std::nullopt, std::nullopt},
      {"QHV Library/LIVE/a:b", std::nullopt, std::nullopt},
      {"QHV Library/LIVE/a\x01.txt", std::nullopt, std::nullopt},
      {"QHV Library/nul/qvgame.exe", std::nullopt, std::nullopt},
      {"extras/notes.txt", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<fs::path> got = resolve_library_entry(c.name);
    // Must stop the test on a mismatch, because both optionals are dereferenced below.
    ASSERT_EQ(got.has_value(), c.target.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->generic_string(), *c.target) << c.name;
    EXPECT_EQ(executable_entry_channel(*got), c.channel) << c.name;
  }
}

// The second component becomes the channel in upper case, where sharp s grows to SS, and the first
// takes its standard spelling. Paths with fewer than three components, or not starting at the
// library folder, come back as they were.
TEST(MapLibraryEntryPath, moves_library_entries_into_the_patched_channel) {
  struct Case {
    std::string entry;
    std::string channel;
    std::string mapped;
  };
  const std::vector<Case> cases = {
      {"qhv library/live_game/paks/a.rpak", "LIVE", "QHV Library/LIVE/paks/a.rpak"},
      {"qhv library/live_game/paks/a.rpak", "live", "QHV Library/LIVE/paks/a.rpak"},
      {"QHV Library/LIVE/x", "live_game", "QHV Library/LIVE_GAME/x"},
      {"QHV Library\\PTE\\bin\\x.dll", "stra\xC3\x9F" "e", "QHV Library/STRASSE/bin/x.dll"},
      {"QHV Library//LIVE/./paks/a", "pte", "QHV Library/PTE/paks/a"},
      {"QHV Library/LIVE", "PTE", "QHV Library/LIVE"},
      {"QHV Launcher/x/y", "PTE", "QHV Launcher/x/y"},
      {"QHV Library x/LIVE/a", "PTE", "QHV Library x/LIVE/a"},
      {"/QHV Library/LIVE/a", "PTE", "/QHV Library/LIVE/a"},
      {"C:/QHV Library/LIVE/a", "PTE", "C:/QHV Library/LIVE/a"},
      {"./QHV Library/LIVE/a", "PTE", "./QHV Library/LIVE/a"},
  };
  for (const Case& c : cases) {
    const fs::path got = map_library_entry_path(fs::path(c.entry), c.channel);
    EXPECT_EQ(got.generic_string(), c.mapped) << c.entry << " / " << c.channel;
  }
}

}  // namespace
}  // namespace qhv::offline
