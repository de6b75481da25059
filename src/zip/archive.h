// The archive read through its central directory: every entry known up front, each opened
// by its index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "zip/byte_source.h"
#include "zip/entry.h"
#include "zip/entry_decoder.h"

namespace qhv::zip {

// The decompressed data of one entry opened by index.
class ZipEntryReader {
 public:
  const ZipEntry& entry() const { return entry_; }
  // Decompressed bytes; 0 at the end, after the CRC-32 check.
  ZipResult<std::size_t> read(std::span<std::uint8_t> out) { return decoder_.read(*input_, out); }

 private:
  friend class ZipArchive;
  ZipEntryReader(ZipEntry entry, std::unique_ptr<FileRangeSource> source,
                 std::unique_ptr<BufferedInput> input, EntryDecoder decoder)
      : entry_(std::move(entry)),
        source_(std::move(source)),
        input_(std::move(input)),
        decoder_(std::move(decoder)) {}

  ZipEntry entry_;
  std::unique_ptr<FileRangeSource> source_;
  std::unique_ptr<BufferedInput> input_;
  EntryDecoder decoder_;
};

class ZipArchive {
 public:
  // Reads the end records and the whole central directory. Errors: Io; NoEndRecord when
  // no end-of-central-directory record is found or the directory it names is not there;
  // SplitArchive; Malformed for a damaged directory header, and for entries whose local
  // headers and data cannot all fit one after another (two entries at one offset, or data
  // that runs into the next entry): such an archive could make one stored entry be
  // written many times over.
  static ZipResult<ZipArchive> open(const std::filesystem::path& path);
  static ZipResult<ZipArchive> open(std::shared_ptr<RandomAccessFile> file);

  std::size_t size() const { return entries_.size(); }
  // The entries in central-directory order. index < size().
  const ZipEntry& entry(std::size_t index) const { return entries_[index]; }
  std::span<const ZipEntry> entries() const { return entries_; }
  std::uint64_t file_size() const { return file_->size(); }

  // A reader of the entry's data. Errors: NoSuchEntry, Encrypted, UnsupportedMethod,
  // Malformed (no local header where the directory says, a local name other than the
  // directory's, or data that runs into the next entry's local header), Truncated (the
  // data runs past the end of the file), Io. Readers may outlive the archive object.
  ZipResult<ZipEntryReader> open_entry(std::size_t index) const;

 private:
  ZipArchive(std::shared_ptr<RandomAccessFile> file, std::vector<ZipEntry> entries,
             std::vector<std::uint64_t> next_record)
      : file_(std::move(file)), entries_(std::move(entries)), next_record_(std::move(next_record)) {}

  std::shared_ptr<RandomAccessFile> file_;
  std::vector<ZipEntry> entries_;
  // Per entry: where the next entry's local header begins (the file's end for the last),
  // which its header and data must not reach past.
  std::vector<std::uint64_t> next_record_;
};

}  // namespace qhv::zip
