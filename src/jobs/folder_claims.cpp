#include "jobs/folder_claims.h"

#include "core/paths.h"

#include <utility>
#include <vector>

#include "core/unicode.h"
#include "jobs/messages.h"
#include "platform/Files.h"

namespace qhv::jobs {

FolderClaim::FolderClaim(std::shared_ptr<FolderClaims> owner, std::string key)
    : owner_(std::move(owner)), key_(std::move(key)) {}

FolderClaim::~FolderClaim() { release(); }

FolderClaim::FolderClaim(FolderClaim&& other) noexcept
    : owner_(std::move(other.owner_)), key_(std::move(other.key_)) {}

FolderClaim& FolderClaim::operator=(FolderClaim&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::move(other.owner_);
    key_ = std::move(other.key_);
  }
  return *this;
}

void FolderClaim::release() {
  if (owner_) {
    owner_->release(key_);
    owner_.reset();
  }
}

namespace {

// Windows drops the dots and blanks that end a name ("LIVE " opens "LIVE"); "." and ".."
// keep theirs.
std::string strip_trailing_dots_and_blanks(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    std::string name = text.substr(start, end - start);
    if (name != "." && name != "..") {
      while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    }
    if (start > 0) out += '/';
    out += name;
    start = end + 1;
  }
  return out;
}

// The folder as Windows reads its text: either separator, no dots or blanks ending a name,
// "." and ".." resolved.
std::filesystem::path windows_form(const std::filesystem::path& folder) {
  std::string text = path_to_utf8(folder);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return path_from_utf8(strip_trailing_dots_and_blanks(text)).lexically_normal();
}

// The folder with its links resolved: the deepest part of it that exists is made canonical
// and the rest, not created yet, is appended as written. A folder none of which resolves
// stays as it is.
std::filesystem::path resolved_folder(const std::filesystem::path& folder) {
  std::filesystem::path existing = windows_form(folder);
  std::vector<std::filesystem::path> missing;
  while (!existing.empty()) {
    if (auto canonical = platform::canonical_path(existing)) {
      std::filesystem::path out = *canonical;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
      return out;
    }
    if (!existing.has_relative_path()) break;
    std::filesystem::path name = existing.filename();
    if (!name.empty()) missing.push_back(name);
    std::filesystem::path parent = existing.parent_path();
    if (parent == existing) break;
    existing = parent;
  }
  return windows_form(folder);
}

}  // namespace

std::string FolderClaims::folder_key(const std::filesystem::path& folder) {
  std::string key = path_to_utf8(windows_form(folder));
  for (char& c : key) {
    if (c == '\\') c = '/';
  }
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return ascii_lower(key);
}

namespace {

// Whether `inner` is `outer` itself or lies below it.
bool within(std::string_view inner, std::string_view outer) {
  if (!inner.starts_with(outer)) return false;
  return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

bool overlaps(const std::set<std::string>& held, const std::string& key) {
  // A job writing a folder also writes everything below it (an empty channel names the
  // library folder itself), so nested folders collide as well.
  for (const std::string& h : held) {
    if (within(key, h) || within(h, key)) return true;
  }
  return false;
}

}  // namespace

Result<FolderClaim> FolderClaims::claim(const std::filesystem::path& folder) {
  // Resolved before the lock: the look-up touches the disk.
  std::string key = folder_key(resolved_folder(folder));
  const bool taken = held_.write([&](std::set<std::string>& held) {
    if (overlaps(held, key)) return false;
    held.insert(key);
    return true;
  });
  if (!taken) return fail(LauncherError::other(std::string(msg::kFolderBusy)));
  return FolderClaim(shared_from_this(), std::move(key));
}

bool FolderClaims::is_claimed(const std::filesystem::path& folder) const {
  const std::string key = folder_key(resolved_folder(folder));
  return held_.read([&](const std::set<std::string>& held) { return overlaps(held, key); });
}

bool FolderClaims::any_held() const {
  return held_.read([](const std::set<std::string>& held) { return !held.empty(); });
}

void FolderClaims::release(const std::string& key) {
  held_.write([&](std::set<std::string>& held) { held.erase(key); });
}

std::shared_ptr<FolderClaims> process_folder_claims() {
  static const std::shared_ptr<FolderClaims> claims = FolderClaims::create();
  return claims;
}

}  // namespace qhv::jobs
