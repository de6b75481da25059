// The stream reader and its decoders over any bytes, handed over in small pieces.
#include <algorithm>
#include <cstring>
#include <memory>

#include "zip_limits.h"

namespace {

class Bytes final : public qhv::zip::ByteSource {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  qhv::zip::ZipResult<std::size_t> read(std::span<std::uint8_t> out) override {
    // Odd piece sizes make records straddle the reader's refills.
    const std::size_t n = std::min({out.size(), size_ - pos_, std::size_t{4093}});
    std::memcpy(out.data(), data_ + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qhv::zip::ZipStreamReader reader(std::make_unique<Bytes>(data, size), {.buffer_size = 256 * 1024});
  std::uint64_t budget = qhv::fuzz::kMaxOutput;
  for (std::size_t i = 0; i < qhv::fuzz::kMaxEntries; ++i) {
    auto entry = reader.next_entry();
    if (!entry || !*entry) break;
    qhv::fuzz::check_name(**entry);
    // Every other entry is left unread, which skips its stored data.
    if (i % 2 == 0) qhv::fuzz::drain(reader, budget);
  }
  return 0;
}
