// The zip archive reader: what the rest of the program uses.
//
// Two ways in. `ZipStreamReader` reads the archive once from its first byte, entry after
// entry, and never looks at the central directory. `ZipArchive` reads the central
// directory and opens entries by index. Both decode stored, Deflate, Deflate64, bzip2,
// LZMA, Zstandard and XZ entries, check the CRC-32 of every entry, and never hand over
// more bytes than an entry declares. `safe_relative_path` turns an entry name into a path
// that cannot leave the folder it is joined to.
#pragma once

#include "zip/archive.h"
#include "zip/byte_source.h"
#include "zip/entry.h"
#include "zip/safe_path.h"
#include "zip/stream_reader.h"
#include "zip/zip_error.h"
