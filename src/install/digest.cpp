/*
 * Computes SHA-256 digests as lower-case hex through OpenSSL, for bytes fed in pieces or for a
 * whole file. Sha256 owns one digest context: update() may be called repeatedly, then finish_hex()
 * once. sha256_file_blocking feeds it from a descriptor, and sha256_file runs that on the blocking
 * pool and turns exceptions into error values.
 */
#include "install/digest.h"


#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include <fmt/format.h>

#include "core/unicode.h"
#include "install/pipeline_messages.h"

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

// The moved-from object is left without a context and may only be destroyed or assigned to.
Sha256::Sha256(Sha256&& other) noexcept : impl_(std::exchange(other.impl_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  // The swap hands the old context to other, whose destructor frees it.
  std::swap(impl_, other.impl_);
  return *this;
}

void Sha256::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size());
}

// Ends the digest, so no update() may follow. Each byte gives two digits, high half first: 0x3a
// becomes "3a", and 32 bytes become 64 characters.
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

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> sha256_file_blocking(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(LauncherError::io_errno(errno));
  // The whole file is read once from start to end; tell the kernel so it reads ahead.
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  Sha256 sha;
  std::vector<char> buffer(kReadPiece);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before any data came, so the same read is tried again.
      if (errno == EINTR) continue;
      return fail(LauncherError::io_errno(errno));
    }
    if (n == 0) break;
    // A read may fill only part of the buffer; just the n bytes it delivered are hashed.
    sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return sha.finish_hex();
}

asio::awaitable<Result<std::string>> sha256_file(async::BlockingExecutor pool, std::filesystem::path path) {
  try {
    auto hash = [path = std::move(path)] { return sha256_file_blocking(path); };
    co_return co_await async::run_blocking(pool, std::move(hash));
  } catch (const std::exception& e) {
    co_return fail(LauncherError::other(fmt::format(msg::kHashTask, e.what())));
  } catch (...) {
    co_return fail(LauncherError::other(fmt::format(msg::kHashTask, "the hashing task ended abnormally")));
  }
}

// Case is ignored because finish_hex writes lower case while a checksum may use upper: "ab12"
// matches "AB12".
bool digest_matches(std::string_view digest, std::string_view checksum) {
  return ascii_iequals(digest, checksum);
}

}  // namespace qhv::install
