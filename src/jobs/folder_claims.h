// Which game folders running jobs are writing into. Two jobs writing one folder at once
// would race on the same files (one truncating what the other verifies), so a job claims
// its folder before it starts and a second claim of that folder is refused.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "async/guarded.h"
#include "core/error.h"

namespace qhv::jobs {

class FolderClaims;

// Held by a job for its whole life; releasing it (destruction) frees the folder.
class FolderClaim {
 public:
  FolderClaim() = default;
  FolderClaim(std::shared_ptr<FolderClaims> owner, std::string key);
  ~FolderClaim();
  FolderClaim(FolderClaim&& other) noexcept;
  FolderClaim& operator=(FolderClaim&& other) noexcept;
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;

  bool holds() const { return owner_ != nullptr; }
  const std::string& key() const { return key_; }
  void release();

 private:
  std::shared_ptr<FolderClaims> owner_;
  std::string key_;
};

class FolderClaims : public std::enable_shared_from_this<FolderClaims> {
 public:
  static std::shared_ptr<FolderClaims> create() { return std::shared_ptr<FolderClaims>(new FolderClaims); }

  // Claims the folder, or refuses with kind other "该频道已有任务正在进行" while another job
  // holds it, a folder inside it or a folder around it. Folders are compared by their
  // canonical form (links resolved for the part that exists) and as Windows compares names:
  // separators of either kind, "." and ".." resolved, ASCII letters in any case, no trailing
  // separator, no dots or blanks ending a name.
  Result<FolderClaim> claim(const std::filesystem::path& folder);
  bool is_claimed(const std::filesystem::path& folder) const;
  // Whether any job holds a folder now.
  bool any_held() const;

  static std::string folder_key(const std::filesystem::path& folder);

 private:
  FolderClaims() = default;
  friend class FolderClaim;
  void release(const std::string& key);
  Guarded<std::set<std::string>> held_;
};

// The process's one registry, shared by every kind of job that writes game folders.
std::shared_ptr<FolderClaims> process_folder_claims();

}  // namespace qhv::jobs
