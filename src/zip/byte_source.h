// Where the reader's bytes come from: a sequential source for the stream reader, a file
// read at offsets for the central-directory reader, and one buffer that both decode from.
//
// Sources hand over large chunks (hundreds of KiB); nothing on the hot path makes a virtual
// call per byte or per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/Files.h"
#include "zip/zip_error.h"

namespace qhv::zip {

// A forward-only stream of bytes (a file, a pipe, a counted reader of the caller's).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to out.size() bytes; answers 0 only at the end of the data.
  virtual ZipResult<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

// A file opened for reading at any offset. Safe to share between readers of one thread.
class RandomAccessFile {
 public:
  static ZipResult<std::shared_ptr<RandomAccessFile>> open(const std::filesystem::path& path);
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  std::uint64_t size() const { return size_; }
  // Reads up to out.size() bytes at offset; fewer only at the end of the file.
  ZipResult<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;

 private:
  RandomAccessFile(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  platform::File file_;
  std::uint64_t size_;
};

// A file read from its start, for the stream reader.
class FileSource final : public ByteSource {
 public:
  static ZipResult<std::unique_ptr<FileSource>> open(const std::filesystem::path& path);
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  ZipResult<std::size_t> read(std::span<std::uint8_t> out) override;
  // The length of the file from its metadata, 0 when that cannot be read.
  std::uint64_t size() const { return size_; }

 private:
  FileSource(platform::File file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  platform::File file_;
  std::uint64_t size_;
};

// The bytes [offset, offset + length) of a shared file, read in order.
class FileRangeSource final : public ByteSource {
 public:
  FileRangeSource(std::shared_ptr<const RandomAccessFile> file, std::uint64_t offset,
                  std::uint64_t length)
      : file_(std::move(file)), offset_(offset), left_(length) {}
  ZipResult<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  std::shared_ptr<const RandomAccessFile> file_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

// A read buffer over a source: headers are parsed straight out of it and decoders take
// their input from it. Unconsumed bytes survive a refill, so a decoder may leave the tail
// of a chunk that it cannot decode yet.
class BufferedInput {
 public:
  BufferedInput(ByteSource& source, std::size_t capacity);

  std::span<const std::uint8_t> data() const {
    return {buffer_.data() + begin_, end_ - begin_};
  }
  std::size_t available() const { return end_ - begin_; }
  void consume(std::size_t n) {
    begin_ += n;
    position_ += n;
  }
  // Reads more bytes behind the unconsumed ones; answers how many came: 0 at the end of the
  // source, or when the buffer is already full of unconsumed bytes.
  ZipResult<std::size_t> fill();
  // Makes at least n bytes available (n at most the capacity); false when the data ends first.
  ZipResult<bool> ensure(std::size_t n);
  // Consumes n bytes, reading through the source as needed; answers how many there were.
  ZipResult<std::uint64_t> skip(std::uint64_t n);
  // The number of bytes consumed so far.
  std::uint64_t position() const { return position_; }
  // The source has reported its end (bytes may still be buffered).
  bool source_ended() const { return eof_; }

 private:
  ByteSource* source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t position_ = 0;
  bool eof_ = false;
};

}  // namespace qhv::zip
