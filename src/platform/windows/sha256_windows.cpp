// SHA-256 through CNG: one reusable algorithm provider, a hash object per digest.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "core/sha256.h"

namespace qhv {

namespace {

// Opened once; CNG providers are safe to share between threads.
BCRYPT_ALG_HANDLE sha256_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) std::abort();
    return h;
  }();
  return provider;
}

}  // namespace

struct Sha256::Impl {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

Sha256::Sha256() : impl_(new Impl) {
  // Only allocation can fail here; without a hash object there is nothing sensible to hash with.
  if (::BCryptCreateHash(sha256_provider(), &impl_->hash, nullptr, 0, nullptr, 0, 0) < 0) {
    std::abort();
  }
}

Sha256::~Sha256() {
  if (impl_ != nullptr) {
    if (impl_->hash != nullptr) ::BCryptDestroyHash(impl_->hash);
    delete impl_;
  }
}

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes a ULONG length: feed very large pieces in parts.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (::BCryptHashData(impl_->hash, data, static_cast<ULONG>(n), 0) < 0) std::abort();
    bytes.remove_prefix(n);
  }
}

std::array<std::uint8_t, 32> Sha256::finish_bytes() {
  std::array<std::uint8_t, 32> digest{};
  if (::BCryptFinishHash(impl_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0) < 0) {
    std::abort();
  }
  return digest;
}

}  // namespace qhv
