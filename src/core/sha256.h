// SHA-256 digests as lower-case hexadecimal text (OpenSSL on Linux, CNG on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qhv {

// An incremental SHA-256, for digests fed piece by piece as bytes arrive.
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
  // The system's half (OpenSSL or CNG): the 32 digest bytes.
  std::array<std::uint8_t, 32> finish_bytes();

  struct Impl;
  Impl* impl_;
};

// The digest of `bytes` in one call: 64 characters from 0-9 and a-f, high nibble first.
std::string sha256_hex(std::string_view bytes);

}  // namespace qhv
