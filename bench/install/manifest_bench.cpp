// The time to read a checksums.json of many entries into its record, next to python3's
// json.load of the same file (read from the page cache, timed inside python), best of the
// rounds each, and the read's phases apart (the parse into the record, the unsafe-path check,
// the conflicting-path check):
//
//   qhv-install-bench-manifest [--entries 50000] [--rounds 5] [--dir /dev/shm]
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "bench_common.h"
#include "install/server/manifest.h"

namespace {

// Python times itself and prints its best round, so starting the interpreter and importing modules
// do not count. The newlines in the command are real ones inside the quoted script, and the single
// leading spaces form the loop's body. Returns 0 when no time could be read.
double python_seconds(const std::filesystem::path& file, int rounds) {
  const std::string command = fmt::format(
      "python3 -c 'import json,sys,time\nbest=1e9\nfor _ in range({}):\n t=time.perf_counter()\n "
      "json.load(open(sys.argv[1]))\n best=min(best,time.perf_counter()-t)\nprint(best)' '{}'",
      rounds, file.string());
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  char line[64] = {};
  // A script that fails prints nothing on standard output, so the read gets no line and the result
  // is 0.
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return read ? std::atof(line) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t entries = 50000;
  int rounds = 5;
  std::filesystem::path dir = "/dev/shm";
  // Options are read as pairs: an unknown name is skipped together with its value, and a last name
  // without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--entries") entries = std::stoul(argv[i + 1]);
    else if (key == "--rounds") rounds = std::stoi(argv[i + 1]);
    else if (key == "--dir") dir = argv[i + 1];
  }
  const std::string text = qhv::bench::manifest_text(entries);
  const auto work = qhv::bench::make_work_dir(dir, "qhv-manifest-bench");
  const auto file = work / "checksums.json";
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before python opens it. Our own reader works from the text in memory.
  std::ofstream(file, std::ios::binary) << text;

  double ours = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto manifest = qhv::install::manifest_from_body(text);
    // The clock stops before the checks below and before the record is freed at the end of the
    // round.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!manifest || manifest->files.size() != entries) {
      std::fprintf(stderr, "manifest bench: the document did not read\n");
      return 1;
    }
    ours = std::min(ours, seconds);
  }
  // The phases apart, best of the rounds each.
  double parse = 1e9, unsafe = 1e9, conflicting = 1e9;
  // A second set of rounds, apart from the total above. Each phase keeps its own minimum, so the
  // three need not add up to that total.
  for (int r = 0; r < rounds; ++r) {
    auto start = std::chrono::steady_clock::now();
    auto manifest = qhv::install::parse_game_manifest(text);
    auto done = std::chrono::steady_clock::now();
    parse = std::min(parse, std::chrono::duration<double>(done - start).count());
    if (!manifest) return 1;
    start = std::chrono::steady_clock::now();
    const bool any_unsafe = qhv::install::find_unsafe_manifest_path(*manifest) != nullptr;
    done = std::chrono::steady_clock::now();
    unsafe = std::min(unsafe, std::chrono::duration<double>(done - start).count());
    start = std::chrono::steady_clock::now();
    const bool any_conflict = qhv::install::find_conflicting_manifest_path(*manifest) != nullptr;
    done = std::chrono::steady_clock::now();
    conflicting = std::min(conflicting, std::chrono::duration<double>(done - start).count());
    // The generated document should pass both checks, so a reported path ends the run without
    // figures.
    if (any_unsafe || any_conflict) return 1;
  }
  // The file has to stay until python has finished, hence the removal only afterwards. A time of 0
  // makes the ratio print as 0.00 instead of dividing by zero.
  const double peer = python_seconds(file, rounds);
  std::filesystem::remove_all(work);
  // The size is in units of a million bytes, not MiB. As for the time per entry, 0.05 s over 50000
  // entries is 1.00 us.
  fmt::print("manifest of {} entries ({:.1f} MB): ours {:.3f} s ({:.2f} us/entry), python3 json.load {:.3f} s, "
             "ratio {:.2f} (goal <= 1.5)\n",
             entries, static_cast<double>(text.size()) / 1e6, ours, ours * 1e6 / static_cast<double>(entries), peer,
             peer > 0 ? ours / peer : 0.0);
  fmt::print("  phases: parse {:.3f} s, unsafe paths {:.3f} s, conflicting paths {:.3f} s\n", parse, unsafe,
             conflicting);
  return 0;
}
