/*
 * Describes how other ZIP tools are run to make archives for the interop tests, and which files go
 * into them. Each family names a tool, the command lines for its archives and how each archive can
 * be read; the commands are templates whose braces are to be filled in before they run. The table
 * is built once and then shared by reference, while the files are built anew for each call.
 */
#include "interop_archives.h"

#include <stdexcept>

#include "support/zip_builder.h"

namespace qhv::test::zipfx {

namespace {

// Python's zipfile, each file by the next of four methods; "piped" writes to standard output.
constexpr const char* kPythonScript = R"PY(
import os, sys, zipfile
src, out, mode = sys.argv[1], sys.argv[2], sys.argv[3]
methods = [zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA]
def add_all(zf):
    i = 0
    for root, dirs, files in sorted(os.walk(src)):
        for f in sorted(files):
            full = os.path.join(root, f)
            name = os.path.relpath(full, src).replace(os.sep, '/')
            info = zipfile.ZipInfo(name)
            info.compress_type = methods[i % len(methods)]
            i += 1
            with open(full, 'rb') as fh, zf.open(info, 'w', force_zip64=(mode == 'zip64')) as w:
                w.write(fh.read())
if mode == 'piped':
    with zipfile.ZipFile(sys.stdout.buffer, 'w') as zf:
        add_all(zf)
else:
    with zipfile.ZipFile(out, 'w') as zf:
        add_all(zf)
)PY";

std::vector<InteropFamily> make_families() {
  InteropFamily seven{.tool = "7zz"};
  // One archive per method, with the method's name in both the file name and the command. Copy
  // stores the data as it is, so it alone is marked as not compressing.
  for (const char* m : {"Copy", "Deflate", "Deflate64", "BZip2", "LZMA", "XZ"}) {
    seven.archives.push_back({.file = std::string("7z-") + m + ".zip",
                              .command = std::string("7zz a -tzip -mm=") + m + " {out} . >/dev/null",
                              .compresses = std::string_view(m) != "Copy"});
  }
  // These commands pack ".", so they must run inside the folder that holds the files.
  InteropFamily info{.tool = "zip",
                     .ascii_names_only = true,
                     .archives = {
                         {.file = "info-plain.zip", .command = "zip -q -r {out} ."},
                         {.file = "info-bzip2.zip", .command = "zip -q -r -Z bzip2 {out} ."},
                         {.file = "info-zip64.zip", .command = "zip -q -r -fz {out} ."},
                         // Written to a pipe, the sizes go behind the data.
                         {.file = "info-piped.zip",
                          .command = "zip -q -r - . | cat > {out}",
                          .reading = Reading::IndexStreamRefused},
                     }};
  // The script takes three arguments in fixed places, so the piped command passes "-" for the
  // output path it does not use. "seekable" is simply a mode other than the two the script tests
  // for. Methods go round by file: with the files below, empty.bin is stored, qvgame.exe uses
  // Deflate, common.rpak BZip2, readme.txt LZMA, and the fifth file is stored again.
  InteropFamily python{.tool = "python3",
                       .script = kPythonScript,
                       .archives = {
                           {.file = "py-seekable.zip", .command = "{python} {script} {src} {out} seekable"},
                           {.file = "py-zip64.zip", .command = "{python} {script} {src} {out} zip64"},
                           {.file = "py-piped.zip",
                            .command = "{python} {script} {src} - piped | cat > {out}",
                            .reading = Reading::IndexOnly},
                       }};
  return {std::move(seven), std::move(info), std::move(python)};
}

}  // namespace

const std::vector<InteropFamily>& interop_families() {
  // Built on the first call and kept until the program ends, so references to the families stay
  // valid.
  static const std::vector<InteropFamily> families = make_families();
  return families;
}

// The name must match exactly. An unknown tool throws, so a caller never has to test for a missing
// family.
const InteropFamily& interop_family(const std::string& tool) {
  for (const InteropFamily& family : interop_families()) {
    if (family.tool == tool) return family;
  }
  throw std::invalid_argument("no interop family for " + tool);
}

// Gives five files, or four for a tool limited to ASCII names. The sample contents depend only on
// size and seed, so a later call gives the same bytes to compare with. The empty file covers an
// entry without data.
FileMap interop_files(const InteropFamily& family) {
  FileMap files = {
      {"QHV Library/LIVE/qvgame.exe", sample_content(120000, 1)},
      {"QHV Library/LIVE/paks/common.rpak", sample_content(90000, 2)},
      {"docs/readme.txt", "read me\n"},
      {"empty.bin", ""},
  };
  if (!family.ascii_names_only) files.emplace("中文/名字.txt", "non-ASCII name\n");
  return files;
}

}  // namespace qhv::test::zipfx
