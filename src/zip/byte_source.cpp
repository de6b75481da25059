/*
 * Unread input is the window from begin_ to end_ in one buffer of fixed size. fill adds bytes
 * behind it, consume moves its front, and ensure and skip repeat fill until they have enough.
 * FileRangeSource can supply those bytes, counting left_ down so that no read passes its range.
 */
#include "zip/byte_source.h"

#include <algorithm>
#include <cstring>

namespace qhv::zip {

ZipResult<std::size_t> FileRangeSource::read(std::span<std::uint8_t> out) {
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
  if (want == 0) return std::size_t{0};
  QHV_TRY_ASSIGN(std::size_t n, file_->read_at(offset_, out.first(want)));
  offset_ += n;
  left_ -= n;
  return n;
}

BufferedInput::BufferedInput(ByteSource& source, std::size_t capacity)
    : source_(&source), buffer_(capacity) {}

ZipResult<std::size_t> BufferedInput::fill() {
  if (eof_) return std::size_t{0};
  if (begin_ != 0 && buffer_.size() - end_ < buffer_.size() / 2) {
    // Move the unconsumed tail to the front, so that reads stay large.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == buffer_.size()) return std::size_t{0};
  QHV_TRY_ASSIGN(std::size_t n, source_->read(std::span(buffer_).subspan(end_)));
  // The end is remembered, so the source is not asked again.
  if (n == 0) eof_ = true;
  end_ += n;
  return n;
}

ZipResult<bool> BufferedInput::ensure(std::size_t n) {
  if (n > buffer_.size()) return false;
  if (available() >= n) return true;
  // The bytes must be contiguous: with capacity 100, begin_ 40 and n 70 there are just 60 places
  // from begin_ on, so the window moves to the front.
  if (buffer_.size() - begin_ < n) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (available() < n) {
    QHV_TRY_ASSIGN(std::size_t got, fill());
    if (got == 0) return false;
  }
  return true;
}

ZipResult<std::uint64_t> BufferedInput::skip(std::uint64_t n) {
  std::uint64_t done = 0;
  while (done < n) {
    if (available() == 0) {
      // Nothing unread is left, so the whole buffer can be refilled.
      begin_ = end_ = 0;
      QHV_TRY_ASSIGN(std::size_t got, fill());
      if (got == 0) break;
    }
    std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(available(), n - done));
    consume(step);
    done += step;
  }
  return done;
}

}  // namespace qhv::zip

