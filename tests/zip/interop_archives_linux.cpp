// Linux makes the archives with the tools themselves, through the shell.
#include "interop_archives.h"

#include "core/paths.h"
#include "support/zip_builder.h"

namespace qhv::test::zipfx {

namespace {

namespace fs = std::filesystem;

// Single quotes keep the shell from splitting a path at a blank or expanding a "$" in it.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The search resumes behind the inserted text, so a replacement that holds `from` itself is not
// replaced again. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Debian's own interpreter starts fastest; any python3 will do.
std::string program_of(const InteropFamily& family) {
  if (family.tool == "python3" && fs::exists("/usr/bin/python3")) return "/usr/bin/python3";
  return family.tool;
}

}  // namespace

std::optional<std::string> make_interop_archives(const InteropFamily& family, const fs::path& work,
                                                 const fs::path& out) {
  const std::string program = program_of(family);
  // Asked before anything is written, so a missing tool leaves `work` and `out` as they were.
  if (!have_program(program)) return family.tool + " is not installed";
  // One source folder per tool: interop_archives_main.cpp passes the same `work` for every family,
  // and their files must not mix.
  const fs::path src = work / ("src-" + family.tool);
  for (const auto& [name, data] : interop_files(family)) {
    const fs::path file = src / path_from_utf8(name);
    fs::create_directories(file.parent_path());
    write_file(file, data);
  }
  const fs::path script = work / (family.tool + "-make.py");
  if (family.script) write_file(script, *family.script);
  fs::create_directories(out);
  for (const InteropArchive& archive : family.archives) {
    std::string command = archive.command;
    // Made absolute because the command runs after the "cd" below, where a relative path would be
    // looked up from the source folder.
    replace_all(command, "{out}", quoted(fs::absolute(out / archive.file)));
    replace_all(command, "{src}", quoted(src));
    replace_all(command, "{script}", quoted(script));
    replace_all(command, "{python}", program);
    // "&&" keeps the command from running in the wrong folder when "cd" fails. The first failure
    // ends the run; archives made before it stay in `out`.
    if (run_command("cd " + quoted(src) + " && " + command) != 0) return "failed: " + command;
  }
  return std::nullopt;
}

std::expected<fs::path, std::string> interop_archives(const InteropFamily& family, const fs::path& work) {
  const fs::path out = work / "archives";
  if (auto failed = make_interop_archives(family, work, out)) return std::unexpected(*failed);
  return out;
}

}  // namespace qhv::test::zipfx
