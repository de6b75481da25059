// SHA-256 digests of game files, as lower-case hexadecimal text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "state/runtime.h"

namespace qhv::install {

// An incremental SHA-256 (OpenSSL EVP), for digests fed piece by piece as bytes arrive.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;

  void update(std::string_view bytes);
  // The digest of everything fed so far, as 64 lower-case hexadecimal characters. Ends the
  // computation: feed nothing after it.
  std::string finish_hex();

 private:
  struct Impl;
  Impl* impl_;
};

// The digest of a file's whole content, read in pieces of 64 KiB. Blocks: run it only
// through sha256_file, which moves it off the run time's workers.
Result<std::string> sha256_file_blocking(const std::filesystem::path& path);

// The digest of a file, computed on the blocking pool. Fails with kind io when the file cannot
// be opened or read, and with kind other ("hash task: ...") when the blocking task itself
// fails.
asio::awaitable<Result<std::string>> sha256_file(async::BlockingExecutor pool, std::filesystem::path path);

// Manifest checksums are compared with our digests ignoring ASCII case only: same length,
// equal bytes after mapping A-Z to a-z, nothing trimmed.
bool digest_matches(std::string_view digest, std::string_view checksum);

}  // namespace qhv::install
