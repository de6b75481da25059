// SHA-256 digests of game files, as lower-case hexadecimal text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/sha256.h"
#include "async/runtime.h"

namespace qhv::install {

// The incremental SHA-256 lives in core; the pipeline names it as its own.
using qhv::Sha256;

// The size of each read when a file is hashed.
inline constexpr std::size_t kDigestReadPiece = 64 * 1024;

// The digest of a file's whole content, read in pieces of kDigestReadPiece. Blocks: run it only
// through sha256_file, which moves it off the run time's workers.
Result<std::string> sha256_file_blocking(const std::filesystem::path& path);
// The same, reading into `buffer` (not empty): callers hashing many files keep one buffer.
Result<std::string> sha256_file_blocking(const std::filesystem::path& path, std::span<std::byte> buffer);

// The digest of a file, computed on the blocking pool. Fails with kind io when the file cannot
// be opened or read, and with kind other ("hash task: ...") when the blocking task itself
// fails.
asio::awaitable<Result<std::string>> sha256_file(async::BlockingExecutor pool, std::filesystem::path path);

// Manifest checksums are compared with our digests ignoring ASCII case only: same length,
// equal bytes after mapping A-Z to a-z, nothing trimmed.
bool digest_matches(std::string_view digest, std::string_view checksum);

}  // namespace qhv::install
