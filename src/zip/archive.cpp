/*
 * Opens a zip from its end: find_end locates the end record, open loads the whole central
 * directory into memory, parse_central_header turns it into entries one by one, and next_records
 * gives each entry a limit that its bytes may not pass. The entries and limits are parallel
 * vectors in directory order, and open_entry indexes both. It reads the local header again, mainly
 * to learn where the data starts, and returns a reader over exactly the compressed bytes. Sizes,
 * flags and method come from the directory, and offsets count from the first byte of the file.
 */
#include "zip/archive.h"

#include <algorithm>

#include <fmt/format.h>

#include "zip/format.h"

namespace qhv::zip {

namespace {

using namespace format;

// The end record sits in the last 22 bytes plus a comment of at most 65,535 bytes; the
// ZIP64 locator, when there is one, right before it.
constexpr std::size_t kMaxComment = 0xFFFF;

// The classic and the ZIP64 end record are both reduced to this, so that open handles them alike.
// directory_end is the position of the record the values came from.
struct EndInfo {
  std::uint64_t entries = 0;
  std::uint64_t cd_offset = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t directory_end = 0;  // where the central directory must end at the latest
};

ZipError no_end_record(std::string detail) {
  return ZipError(ZipErrorKind::NoEndRecord, std::move(detail));
}

// A read cut short by the end of the file is no error here: the buffer shrinks to the bytes that
// came, so the caller has to compare its size before parsing. The full size is allocated before
// reading and must therefore be bounded first, as open does for the directory.
ZipResult<std::vector<std::uint8_t>> read_exact(const RandomAccessFile& file,
                                                std::uint64_t offset, std::size_t size) {
  std::vector<std::uint8_t> buf(size);
  QHV_TRY_ASSIGN(std::size_t n, file.read_at(offset, buf));
  buf.resize(n);
  return buf;
}

// Follows the locator to the ZIP64 end record. The locator holds a disk number at byte 4, the
// record's offset at 8 and the number of disks at 16, where 0 is accepted as well as 1.
ZipResult<EndInfo> read_zip64_end(const RandomAccessFile& file, std::uint64_t locator_pos) {
  QHV_TRY_ASSIGN(auto loc, read_exact(file, locator_pos, kZip64LocatorSize));
  const std::uint64_t record_pos = le64(loc.data() + 8);
  if (le32(loc.data() + 4) != 0 || le32(loc.data() + 16) > 1) {
    return std::unexpected(ZipError(ZipErrorKind::SplitArchive,
                                    "the archive is one volume of a split archive"));
  }
  // The first test keeps the subtraction from wrapping; the second wants the record's fixed part
  // to fit before the locator. With a fixed part of 56 bytes and a locator at 1000, the record may
  // start at 944 at the latest.
  if (record_pos > locator_pos || locator_pos - record_pos < kZip64EndSize) {
    return std::unexpected(no_end_record(fmt::format(
        "ZIP64 end of central directory record (EOCD) not found at offset {}", record_pos)));
  }
  QHV_TRY_ASSIGN(auto rec, read_exact(file, record_pos, kZip64EndSize));
  if (rec.size() < kZip64EndSize || le32(rec.data()) != kZip64EndSig) {
    return std::unexpected(no_end_record(fmt::format(
        "ZIP64 end of central directory record (EOCD) not found at offset {}", record_pos)));
  }
  // A whole archive has disk number 0 at bytes 16 and 20, and as many entries on this disk (24) as
  // in total (32).
  if (le32(rec.data() + 16) != 0 || le32(rec.data() + 20) != 0 ||
      le64(rec.data() + 24) != le64(rec.data() + 32)) {
    return std::unexpected(ZipError(ZipErrorKind::SplitArchive,
                                    "the archive is one volume of a split archive"));
  }
  // The values follow EndInfo's order, not the record's: the offset at byte 48 comes before the
  // size at 40. The directory has to end where this record starts.
  return EndInfo{le64(rec.data() + 32), le64(rec.data() + 48), le64(rec.data() + 40), record_pos};
}

ZipResult<EndInfo> find_end(const RandomAccessFile& file) {
  const std::uint64_t size = file.size();
  // One read covers the longest possible comment, the end record and a locator before it; a
  // smaller file is read whole.
  const std::size_t tail_len = static_cast<std::size_t>(
      std::min<std::uint64_t>(size, kEndSize + kMaxComment + kZip64LocatorSize));
  const std::uint64_t tail_pos = size - tail_len;
  QHV_TRY_ASSIGN(auto tail, read_exact(file, tail_pos, tail_len));
  if (tail.size() < tail_len) {
    return zip_fail(ZipErrorKind::Truncated, "the archive became shorter while it was read");
  }

  // Searched from the back: the last record whose comment fits in the file and whose
  // directory lies before it. A comment may itself hold the signature, hence the checks.
  for (std::size_t i = tail_len >= kEndSize ? tail_len - kEndSize + 1 : 0; i-- > 0;) {
    // The index is lowered before the body runs, so with a 100-byte tail and a 22-byte record the
    // first position tried is 78. A tail shorter than a record gives no round at all.
    const std::uint8_t* p = tail.data() + i;
    if (le32(p) != kEndSig) continue;
    // The comment length is at byte 20. The comment must fit but need not reach the end of the
    // file, so extra bytes after the archive are tolerated.
    if (i + kEndSize + le16(p + 20) > tail_len) continue;
    const std::uint64_t end_pos = tail_pos + i;

    // The locator is looked for before the classic fields are used, because in a ZIP64 archive
    // those may be saturated placeholders. Once its signature is seen the answer is final: a
    // failure there is returned and the search does not go on. The test on i keeps the look back
    // inside the buffer.
    if (i >= kZip64LocatorSize && le32(p - kZip64LocatorSize) == kZip64LocatorSig) {
      return read_zip64_end(file, end_pos - kZip64LocatorSize);
    }
    EndInfo info{le16(p + 10), le32(p + 16), le32(p + 12), end_pos};
    // Both values come from 32-bit fields, so their 64-bit sum cannot overflow. For a record at
    // 1000, offset 900 and size 120 would end at 1020, so the match is passed over and the search
    // continues towards the front.
    if (info.cd_offset + info.cd_size > end_pos) continue;
    // Tested after the directory's range, so that a chance signature with an impossible range is
    // skipped and not reported as a split archive.
    if (le16(p + 4) != 0 || le16(p + 6) != 0 || le16(p + 8) != le16(p + 10)) {
      return std::unexpected(ZipError(ZipErrorKind::SplitArchive,
                                      "the archive is one volume of a split archive"));
    }
    return info;
  }
  return std::unexpected(no_end_record("end of central directory record (EOCD) not found"));
}

// Parses the header at pos and moves pos past it on success; index serves the error text alone.
// pos must not exceed cd.size() on entry, or the subtraction would wrap. The length checks here
// keep that true for the next call.
ZipResult<ZipEntry> parse_central_header(std::span<const std::uint8_t> cd, std::size_t& pos,
                                         std::uint64_t index) {
  if (cd.size() - pos < kCentralHeaderSize || le32(cd.data() + pos) != kCentralHeaderSig) {
    return zip_fail(ZipErrorKind::Malformed,
                    fmt::format("the archive's file list is damaged at entry {}", index));
  }
  const std::uint8_t* p = cd.data() + pos;
  const std::size_t name_len = le16(p + 28);
  const std::size_t extra_len = le16(p + 30);
  const std::size_t comment_len = le16(p + 32);
  // The fixed part was already found to fit, so this subtraction cannot wrap, and three 16-bit
  // lengths add up to 196,605 at most.
  if (cd.size() - pos - kCentralHeaderSize < name_len + extra_len + comment_len) {
    return zip_fail(ZipErrorKind::Malformed,
                    fmt::format("the archive's file list is damaged at entry {}", index));
  }
  ZipEntry e;
  e.version_made_by = le16(p + 4);
  e.flags = le16(p + 8);
  e.method = le16(p + 10);
  // The date goes in the high half and the time in the low half: date 0x5A21 and time 0x6000 give
  // 0x5A216000.
  e.dos_date_time = (static_cast<std::uint32_t>(le16(p + 14)) << 16) | le16(p + 12);
  e.crc32 = le32(p + 16);
  e.compressed_size = le32(p + 20);
  e.uncompressed_size = le32(p + 24);
  e.external_attributes = le32(p + 38);
  e.local_header_offset = le32(p + 42);
  // A saturated 32-bit offset means that the real one is in the ZIP64 extra field. This is noted
  // from the raw header value, before the entry is handed on to be completed from that field.
  const bool offset_saturated = e.local_header_offset == kSaturated32;
  e.name = decode_name({p + kCentralHeaderSize, name_len}, (e.flags & flag::kUtf8Name) != 0);
  QHV_TRY(apply_zip64_extra({p + kCentralHeaderSize + name_len, extra_len}, HeaderKind::Central,
                            e, offset_saturated));
  pos += kCentralHeaderSize + name_len + extra_len + comment_len;
  return e;
}

// Where each entry's successor in the file begins (the end of the file for the last one),
// after checking that each entry's fixed local header and data fit before its successor.
// Entries may be listed in any order; no two may share a local header or any data bytes.
ZipResult<std::vector<std::uint64_t>> next_records(const std::vector<ZipEntry>& entries,
                                                   std::uint64_t file_size) {
  // Indices are sorted in place of the entries, which must stay in directory order because callers
  // address them by it.
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].local_header_offset < entries[b].local_header_offset;
  });
  std::vector<std::uint64_t> next(entries.size(), file_size);
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const ZipEntry& e = entries[order[k]];
    const ZipEntry& after = entries[order[k + 1]];
    // Sorting makes this difference zero or more. Two entries at one offset give 0 and fail the
    // first test, which also keeps the second subtraction from wrapping. With headers at 0 and 100
    // and a 30-byte fixed part, up to 70 compressed bytes pass. The local name and extra field are
    // not counted yet; open_entry does that once it has read their lengths.
    const std::uint64_t room = after.local_header_offset - e.local_header_offset;
    if (room < kLocalHeaderSize || e.compressed_size > room - kLocalHeaderSize) {
      return zip_fail(ZipErrorKind::Malformed,
                      fmt::format("entries \"{}\" and \"{}\" overlap in the archive", e.name,
                                  after.name));
    }
    next[order[k]] = after.local_header_offset;
  }
  return next;
}

}  // namespace

ZipResult<ZipArchive> ZipArchive::open(const std::filesystem::path& path) {
  QHV_TRY_ASSIGN(auto file, RandomAccessFile::open(path));
  return open(std::move(file));
}

ZipResult<ZipArchive> ZipArchive::open(std::shared_ptr<RandomAccessFile> file) {
  QHV_TRY_ASSIGN(EndInfo end, find_end(*file));
  // ZIP64 offsets and sizes can take any 64-bit value, so the size is compared with the room left
  // and the two are never added. This also bounds the allocation for the directory below.
  if (end.cd_offset > end.directory_end || end.cd_size > end.directory_end - end.cd_offset) {
    return std::unexpected(no_end_record(fmt::format(
        "the central directory named by the end record (EOCD) lies outside the file "
        "(offset {}, {} bytes)",
        end.cd_offset, end.cd_size)));
  }
  // Every header takes at least 46 bytes: a count beyond that is not believed.
  if (end.entries > end.cd_size / kCentralHeaderSize) {
    return zip_fail(ZipErrorKind::Malformed,
                    fmt::format("the archive claims {} entries in a file list of {} bytes",
                                end.entries, end.cd_size));
  }
  QHV_TRY_ASSIGN(auto cd, read_exact(*file, end.cd_offset, static_cast<std::size_t>(end.cd_size)));
  if (cd.size() < end.cd_size) {
    return zip_fail(ZipErrorKind::Truncated, "the archive became shorter while it was read");
  }
  // An empty archive has no header to look at. For others, a wrong offset is reported here as a
  // missing directory, before the parser would call it damage at entry 0.
  if (end.entries > 0 && le32(cd.data()) != kCentralHeaderSig) {
    return std::unexpected(no_end_record(fmt::format(
        "no central directory at offset {}, where the end record (EOCD) places it",
        end.cd_offset)));
  }

  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<std::size_t>(end.entries));
  std::size_t pos = 0;
  // The count rules the loop: directory bytes left over after the last counted entry are not
  // examined.
  for (std::uint64_t i = 0; i < end.entries; ++i) {
    QHV_TRY_ASSIGN(ZipEntry e, parse_central_header(cd, pos, i));
    entries.push_back(std::move(e));
  }
  QHV_TRY_ASSIGN(auto next, next_records(entries, file->size()));
  return ZipArchive(std::move(file), std::move(entries), std::move(next));
}

// The checks that need no reading come first. Every range is then tested as "start within the
// bound, then length within what is left", which cannot overflow.
ZipResult<ZipEntryReader> ZipArchive::open_entry(std::size_t index) const {
  if (index >= entries_.size()) {
    return zip_fail(ZipErrorKind::NoSuchEntry,
                    fmt::format("no entry {} in an archive of {}", index, entries_.size()));
  }
  const ZipEntry& e = entries_[index];
  QHV_TRY(check_decodable(e));
  // Stored data is copied through unchanged, so two different sizes cannot both be right.
  if (e.method == method::kStored && e.compressed_size != e.uncompressed_size) {
    return zip_fail(ZipErrorKind::Malformed,
                    fmt::format("stored entry \"{}\" has different packed and unpacked sizes",
                                e.name));
  }

  QHV_TRY_ASSIGN(auto local, read_exact(*file_, e.local_header_offset, kLocalHeaderSize));
  if (local.size() < kLocalHeaderSize) {
    return zip_fail(ZipErrorKind::Truncated,
                    fmt::format("the archive ends inside the local header of \"{}\"", e.name));
  }
  if (le32(local.data()) != kLocalHeaderSig) {
    return zip_fail(ZipErrorKind::Malformed,
                    fmt::format("no local header for \"{}\" at offset {}", e.name,
                                e.local_header_offset));
  }
  const std::size_t name_length = le16(local.data() + 26);
  // The local extra field may differ in length from the directory's, so the start of the data is
  // worked out from the local header: one at 1000 with an 8-byte name and 20 extra bytes has its
  // data at 1000 + 30 + 8 + 20 = 1058.
  const std::uint64_t data_offset =
      e.local_header_offset + kLocalHeaderSize + name_length + le16(local.data() + 28);
  if (data_offset > file_->size() || e.compressed_size > file_->size() - data_offset) {
    return zip_fail(ZipErrorKind::Truncated,
                    fmt::format("the data of \"{}\" runs past the end of the archive", e.name));
  }
  // The name and data the directory points at belong to this entry and to no other.
  const std::uint64_t limit = next_record_[index];
  // If the next header is at 1100 and the data starts at 1058, at most 42 compressed bytes are
  // accepted. For the last entry in the file the limit is the file's end.
  if (data_offset > limit || e.compressed_size > limit - data_offset) {
    return zip_fail(ZipErrorKind::Malformed,
                    fmt::format("the data of \"{}\" runs into the next entry", e.name));
  }
  QHV_TRY_ASSIGN(auto local_name,
                 read_exact(*file_, e.local_header_offset + kLocalHeaderSize, name_length));
  // Both names are decoded under the directory's UTF-8 flag, so the local header's own flags play
  // no part in the comparison.
  if (local_name.size() < name_length ||
      decode_name(local_name, (e.flags & flag::kUtf8Name) != 0) != e.name) {
    return zip_fail(ZipErrorKind::Malformed,
                    fmt::format("the local header of \"{}\" names another entry", e.name));
  }

  QHV_TRY_ASSIGN(EntryDecoder decoder, EntryDecoder::create(e));
  // Small entries get small buffers; the floor leaves room for any Deflate block header.
  const std::size_t capacity = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(e.compressed_size, 4096, 256 * 1024));
  // The buffer keeps a plain pointer to the source, so the source lives on the heap, where its
  // address survives moves of the reader. It also shares ownership of the file, which lets the
  // reader outlive the archive. The capacity is 4,096 for an entry of 1,000 compressed bytes and
  // 262,144 for one of 1 MiB.
  auto source = std::make_unique<FileRangeSource>(file_, data_offset, e.compressed_size);
  auto input = std::make_unique<BufferedInput>(*source, capacity);
  return ZipEntryReader(e, std::move(source), std::move(input), std::move(decoder));
}

}  // namespace qhv::zip
