#include "install/pipeline/digest.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include <fmt/format.h>

#include "core/unicode.h"
#include "install/pipeline/pipeline_messages.h"
#include "platform/Files.h"

namespace qhv::install {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(new Impl) {
  impl_->ctx = EVP_MD_CTX_new();
  // Only allocation can fail here; without a context there is nothing sensible to hash with.
  if (impl_->ctx == nullptr || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
}

Sha256::~Sha256() {
  if (impl_ != nullptr) {
    EVP_MD_CTX_free(impl_->ctx);
    delete impl_;
  }
}

Sha256::Sha256(Sha256&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(impl_, other.impl_);
  return *this;
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0f];
  }
  return out;
}

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

}  // namespace

Result<std::string> sha256_file_blocking(const std::filesystem::path& path) {
  QHV_TRY_ASSIGN(platform::File file, platform::File::open(path, platform::FileMode::ReadSequential));
  Sha256 sha;
  std::vector<std::byte> buffer(kReadPiece);
  for (;;) {
    QHV_TRY_ASSIGN(const std::size_t n, file.read(buffer));
    if (n == 0) break;
    sha.update(std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
  }
  return sha.finish_hex();
}

namespace {

LauncherError hash_task_failed(std::string_view description) {
  return LauncherError::other(fmt::format(msg::kHashTask, description));
}

}  // namespace

asio::awaitable<Result<std::string>> sha256_file(async::BlockingExecutor pool, std::filesystem::path path) {
  auto hash = [path = std::move(path)] { return sha256_file_blocking(path); };
  co_return co_await async::run_blocking(pool, std::move(hash), hash_task_failed);
}

bool digest_matches(std::string_view digest, std::string_view checksum) {
  return ascii_iequals(digest, checksum);
}

}  // namespace qhv::install
