/*
 * Judges whether a path can serve as an offline source, either an archive or an unpacked folder.
 * For an archive, detect_offline_shape first runs classify_offline_archive, which looks at the
 * size, the first four bytes and neighbouring volume files, and then opens the zip and totals its
 * entries. For a folder, detect_offline_layout looks for the game executable in the folder itself
 * and otherwise in the channel folders below a library folder, through find_single_channel_dir.
 * Nothing is kept between calls, and refusals come back as a LauncherError.
 */
#include "offline/classify.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/unicode.h"
#include "offline/library_entry.h"
#include "offline/messages.h"
#include "platform/Files.h"
#include "zip/zip.h"

namespace qhv::offline {

namespace fs = std::filesystem;

namespace {

// The smallest zip archive, an empty one, is its 22-byte end record.
constexpr std::uint64_t kSmallestZip = 22;

// Whether something is there that the system can describe (a file or a folder; a link is
// followed, so a dangling one is not there).
bool exists_readable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

bool is_directory_followed(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  return !ec && st.type() == fs::file_type::directory;
}

std::string name_text(const fs::path& name) { return sanitize_utf8(path_to_utf8(name)); }

// The last named component, ignoring trailing separators and "." components; none for a
// root or a path that ends in "..".
std::optional<std::string> last_component(const fs::path& path) {
  std::optional<std::string> last;
  for (const fs::path& part : path) {
    const std::string text = path_to_utf8(part);
    if (text.empty() || text == ".") continue;
    if (part == path.root_name() || part == path.root_directory() || text == "..") {
      // A ".." discards the name before it, and a later name sets it again: "a/b/.." gives none,
      // "a/../b" gives "b".
      last.reset();
      continue;
    }
    last = name_text(part);
  }
  return last;
}

// Needs at least four bytes in head, as the indexes are not checked. The first bytes of the four
// formats differ (37, 4d, 52, 50), so the order of the tests does not affect the answer.
Status check_signature(std::span<const std::byte> head) {
  auto b = [&](std::size_t i) { return std::to_integer<unsigned>(head[i]); };
  if (b(0) == 0x37 && b(1) == 0x7A && b(2) == 0xBC && b(3) == 0xAF)
    return fail(LauncherError::invalid_path(std::string(msg::kSevenZip)));
  if (b(0) == 0x4D && b(1) == 0x5A) return fail(LauncherError::invalid_path(std::string(msg::kExecutable)));
  if (b(0) == 0x52 && b(1) == 0x61 && b(2) == 0x72 && b(3) == 0x21)
    return fail(LauncherError::invalid_path(std::string(msg::kRar)));
  if (b(0) == 0x50 && b(1) == 0x4B && ((b(2) == 0x03 && b(3) == 0x04) || (b(2) == 0x05 && b(3) == 0x06) ||
                                       (b(2) == 0x07 && b(3) == 0x08)))
    return {};
  return fail(LauncherError::invalid_path(
      fmt::format(msg::kBadSignature, fmt::format("{:02x}", b(0)), fmt::format("{:02x}", b(1)),
                  fmt::format("{:02x}", b(2)), fmt::format("{:02x}", b(3)))));
}

Status check_split_siblings(const fs::path& path) {
  if (!path.has_filename()) return {};
  const fs::path folder = path.parent_path();
  const std::string stem = name_text(path.stem());
  const std::string name = name_text(path.filename());
  // For "game.zip" the names tried are "game.z01" and "game.zip.001": one replaces the extension,
  // the other is added after it.
  for (const std::string& sibling : {stem + ".z01", name + ".001"}) {
    if (exists_readable(folder / sibling))
      return fail(LauncherError::invalid_path(fmt::format(msg::kSplitVolume, sibling)));
  }
  return {};
}

}  // namespace

Status classify_offline_archive(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return fail(LauncherError::io(ec));
  // Covers a library that reports a missing file by its type alone and leaves ec clear.
  if (st.type() == fs::file_type::not_found)
    return fail(LauncherError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
  // Stays 0 for anything but a regular file, so a folder is refused below as too small. A file of
  // exactly 22 bytes passes.
  std::uint64_t size = 0;
  if (st.type() == fs::file_type::regular) {
    size = fs::file_size(path, ec);
    if (ec) return fail(LauncherError::io(ec));
  }
  if (size < kSmallestZip)
    return fail(LauncherError::invalid_path(fmt::format(msg::kTooSmall, size)));

  QHV_TRY_ASSIGN(platform::File file, platform::File::open(path, platform::FileMode::Read));
  std::array<std::byte, 4> head{};
  QHV_TRY_ASSIGN(const std::size_t got, file.read(head));
  // The signature is tested only when all four bytes arrived, because check_signature reads each
  // of them.
  if (got == head.size()) QHV_TRY(check_signature(head));
  return check_split_siblings(path);
}

Result<std::string> find_single_channel_dir(const fs::path& library_folder) {
  std::error_code ec;
  fs::directory_iterator it(library_folder, ec);
  if (ec) return fail(LauncherError::io(ec));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(LauncherError::io(ec));
    const fs::path entry = it->path();
    if (!is_directory_followed(entry)) continue;
    if (exists_readable(entry / msg::kGameExecutable)) names.push_back(name_text(entry.filename()));
  }
  // A failed increment turns the iterator into the end iterator, so the loop can stop before its
  // own check sees the error. Without this test a half-read folder would pass for a complete one.
  if (ec) return fail(LauncherError::io(ec));
  if (names.empty()) return fail(LauncherError::invalid_path(std::string(msg::kNoChannelFolder)));
  // The names appear in the order the system lists the folder, which is not sorted.
  if (names.size() > 1)
    return fail(
        LauncherError::invalid_path(fmt::format(msg::kManyChannels, fmt::join(names, ", "))));
  return names.front();
}

Result<OfflineLayout> detect_offline_layout(const fs::path& folder) {
  if (!is_directory_followed(folder))
    return fail(LauncherError::invalid_path(
        fmt::format(msg::kNotADirectory, path_to_slash_string(folder))));
  // Tested first, so a folder that holds the executable is taken as the channel folder whatever
  // its name. A root has no last component and gets the default channel.
  if (exists_readable(folder / msg::kGameExecutable))
    return OfflineLayout{folder, last_component(folder).value_or(std::string(msg::kDefaultChannel))};

  const std::optional<std::string> own_name = last_component(folder);
  if (own_name && ascii_iequals(*own_name, msg::kLibraryFolder)) {
    // Once the folder bears the library name, a failure in here is the final answer; its children
    // are not searched for another library folder.
    QHV_TRY_ASSIGN(std::string channel, find_single_channel_dir(folder));
    return OfflineLayout{folder / path_from_utf8(channel), channel};
  }

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be listed ends the loop just as one without a match does, and both get
  // the unknown layout message.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    if (!ascii_iequals(name_text(entry.filename()), msg::kLibraryFolder) || !is_directory_followed(entry)) continue;
    QHV_TRY_ASSIGN(std::string channel, find_single_channel_dir(entry));
    return OfflineLayout{entry / path_from_utf8(channel), channel};
  }
  return fail(LauncherError::invalid_path(std::string(msg::kUnknownLayout)));
}

LauncherError zip_open_error_to_launcher_error(const zip::ZipError& error, std::uint64_t file_size) {
  if (error.kind() == zip::ZipErrorKind::NoEndRecord) {
    // Bytes to GiB for the message: 1610612736 becomes 1.5.
    const double gib = static_cast<double>(file_size) / 1024.0 / 1024.0 / 1024.0;
    return LauncherError::invalid_path(fmt::format(msg::kNoEndRecordFirstLine, gib) + "\n" +
                                       std::string(msg::kNoEndRecordRest));
  }
  return LauncherError::other(fmt::format(msg::kCannotOpenZip, error.message()));
}

Result<ZipShape> detect_offline_shape(const fs::path& path) {
  // Runs before the zip is opened, so that a 7z or RAR file gets its own message instead of a zip
  // error.
  QHV_TRY(classify_offline_archive(path));
  auto file = zip::RandomAccessFile::open(path);
  if (!file) return fail(file.error().to_io_error());
  const std::uint64_t size = (*file)->size();
  auto archive = zip::ZipArchive::open(*file);
  if (!archive) return fail(zip_open_error_to_launcher_error(archive.error(), size));

  ZipShape shape;
  bool sizes_known = true;
  for (const zip::ZipEntry& entry : archive->entries()) {
    // Names ending in "/" stand for folders and are not counted, while the byte total below takes
    // in every entry, library or not.
    if (!entry.name.ends_with('/') && is_library_entry(entry.name)) ++shape.library_entry_count;
    if (entry.has_data_descriptor()) sizes_known = false;
    shape.total_uncompressed_bytes += entry.uncompressed_size;
  }
  // One entry with a data descriptor makes the whole total 0: sizes 100 and 50, the second with a
  // descriptor, give 0 and not 150. The library count is kept.
  if (!sizes_known) shape.total_uncompressed_bytes = 0;
  return shape;
}

}  // namespace qhv::offline
