// The patch step of an update job: one version-to-version patch package from the
// dashboard's list, downloaded, checked, surveyed and extracted into the library, then
// every selected manifest file checked against its digest.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "install/install.h"

namespace qhv::offline {

// Whether a version text may name the package file: ASCII letters, digits, ".", "-", "_"
// and "+" only, and not "." or "..". The versions come from servers and the package lives
// in a folder of its own.
bool is_safe_version_text(std::string_view version);

// The first entry, in list order, from exactly `local` to exactly `remote` with an address;
// null when there is none.
const install::PatchEntry* select_patch(std::span<const install::PatchEntry> patches, std::string_view local,
                                        std::string_view remote);

// <library_root>/.cn-launcher-tmp/patch-{local}-to-{remote}.zip
std::filesystem::path patch_package_path(const std::filesystem::path& library_root, std::string_view local,
                                         std::string_view remote);

// The step itself (install::PatchStep). NotApplicable leaves the library as it was; Applied
// carries the remote version, which the job records before it sends "complete". A package
// without a checksum has its launcher entries left out: nothing would check them.
asio::awaitable<Result<install::PatchOutcome>> apply_patch(install::PatchRequest request);

}  // namespace qhv::offline
