#include "jobs/folder_claims.h"

#include <utility>

#include "core/unicode.h"
#include "jobs/messages.h"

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

std::string FolderClaims::folder_key(const std::filesystem::path& folder) {
  std::string text = folder.generic_string();
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::string key = std::filesystem::path(text).lexically_normal().generic_string();
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return ascii_lower(key);
}

Result<FolderClaim> FolderClaims::claim(const std::filesystem::path& folder) {
  std::string key = folder_key(folder);
  std::lock_guard lock(mutex_);
  if (overlaps_held(key)) return fail(LauncherError::other(std::string(msg::kFolderBusy)));
  held_.insert(key);
  return FolderClaim(shared_from_this(), std::move(key));
}

bool FolderClaims::is_claimed(const std::filesystem::path& folder) const {
  std::lock_guard lock(mutex_);
  return overlaps_held(folder_key(folder));
}

bool FolderClaims::any_held() const {
  std::lock_guard lock(mutex_);
  return !held_.empty();
}

namespace {

// Whether `inner` is `outer` itself or lies below it.
bool within(std::string_view inner, std::string_view outer) {
  if (!inner.starts_with(outer)) return false;
  return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

}  // namespace

bool FolderClaims::overlaps_held(const std::string& key) const {
  // A job writing a folder also writes everything below it (an empty channel names the
  // library folder itself), so nested folders collide as well.
  for (const std::string& held : held_) {
    if (within(key, held) || within(held, key)) return true;
  }
  return false;
}

void FolderClaims::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  held_.erase(key);
}

std::shared_ptr<FolderClaims> process_folder_claims() {
  static const std::shared_ptr<FolderClaims> claims = FolderClaims::create();
  return claims;
}

}  // namespace qhv::jobs
