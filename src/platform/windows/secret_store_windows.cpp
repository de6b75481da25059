// The secret store on Windows: generic credentials of the Credential Manager, one per name,
// under the target "com.qhv-cn.launcher/<name>", readable by the signed-in user alone. The
// file store keeps "secrets.json" in the per-user configuration folder, which the user's
// profile already keeps private.
#include <windows.h>
#include <wincred.h>

#include <span>
#include <string>

#include <fmt/format.h>

#include "platform/Files.h"
#include "platform/SecretStore.h"
#include "platform/secrets_file.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace fs = std::filesystem;

namespace {

// Part of the identity of each stored credential: with another prefix, secrets already saved would
// no longer be found by read or erase.
constexpr std::wstring_view kTargetPrefix = L"com.qhv-cn.launcher/";

// The caller passes the error code in, taken right after the failed call, because wording the
// message may itself change the thread's last error.
LauncherError manager_error(std::string_view operation, DWORD code) {
  return LauncherError::other(fmt::format("Credential Manager {} failed: {} (os error {})", operation,
                                          win::system_text(code), code));
}

// Holds no state of its own: read, write and erase each build the target from the name and go
// straight to the Credential Manager, so they agree on which entry a name means.
class CredentialStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view name) override {
    QHV_TRY_ASSIGN(std::wstring target, target_of(name));
    CREDENTIALW* found = nullptr;
    if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
      const DWORD code = ::GetLastError();
      // A name with no credential is a normal answer, an empty optional, and not an error.
      if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
      return fail(manager_error("read", code));
    }
    // The blob has a length and no terminator, so the size is passed and NUL bytes inside a secret
    // survive. The copy must come before the wipe and the free.
    std::string secret(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
    ::SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
    ::CredFree(found);
    return std::optional<std::string>(std::move(secret));
  }

  Status write(std::string_view name, std::string_view secret) override {
    QHV_TRY_ASSIGN(std::wstring target, target_of(name));
    // Checked first so that the caller gets the limit in words instead of a bare system code; a
    // secret of exactly the limit passes.
    if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
      return fail(LauncherError::other(
          fmt::format("a secret to store is longer than the Credential Manager's {} bytes",
                      CRED_MAX_CREDENTIAL_BLOB_SIZE)));
    }
    // CREDENTIALW wants a writable pointer, so the secret is copied; the copy is wiped below
    // whether or not the write succeeds.
    std::string blob(secret);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    // Kept on this machine for this user; never roams to other machines.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    std::wstring user = L"qhv-launcher";
    credential.UserName = user.data();
    const BOOL written = ::CredWriteW(&credential, 0);
    // Saved before the wipe, so nothing in between can replace the write's error code.
    const DWORD code = ::GetLastError();
    ::SecureZeroMemory(blob.data(), blob.size());
    if (!written) return fail(manager_error("write", code));
    return {};
  }

  Status erase(std::string_view name) override {
    QHV_TRY_ASSIGN(std::wstring target, target_of(name));
    if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
      const DWORD code = ::GetLastError();
      // Erasing a name that is not stored counts as done, so erase can be repeated.
      if (code != ERROR_NOT_FOUND) return fail(manager_error("delete", code));
    }
    return {};
  }

  std::string describe() const override { return "Credential Manager"; }

 private:
  // Every operation passes its name through here. A NUL is refused because the target is handed
  // over as a C string: "a\0b" would reach the credential of "a".
  static Result<std::wstring> target_of(std::string_view name) {
    auto wide = win::widen_exact(name);
    if (!wide || name.empty() || name.find('\0') != std::string_view::npos) {
      return fail(LauncherError::other("a secret's name must be non-empty UTF-8 text"));
    }
    return std::wstring(kTargetPrefix) + *wide;
  }
};

// ---- the file store ---------------------------------------------------------------------

class FileSecretStore final : public SecretsFileStore {
 public:
  explicit FileSecretStore(fs::path folder) : folder_(std::move(folder)), file_(folder_ / kSecretsFileName) {}

  std::string describe() const override { return win::path_text(file_); }

 private:
  Result<SecretMap> load() const override {
    // Tells a store that was never saved, which loads as an empty map, from one that cannot be
    // reached, which is an error. Treating the second as empty could let a later save replace
    // existing secrets.
    if (::GetFileAttributesW(win::file_path(file_).c_str()) == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return SecretMap{};
      return fail(win::win32_error(code));
    }
    return read_secrets_file(file_, win::path_text(file_));
  }

  // The whole map to a temporary file, forced to the disk and renamed over the store.
  Status save(const SecretMap& secrets) const override {
    QHV_TRY_ASSIGN(const std::string text, secrets_file_text(secrets));
    // Creates the last folder level only: the parent must exist already. A folder that is already
    // there is fine.
    if (!::CreateDirectoryW(win::file_path(folder_).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return fail(win::last_error());
    }
    // Beside the store, so the rename stays on one volume; replace_file does not allow a move by
    // copying.
    const fs::path temp = folder_ / (std::string(kSecretsFileName) + ".tmp");
    // A failed write removes its own temporary file, so only a failed rename needs the delete
    // below. Until the rename succeeds, the old store stays as it was.
    QHV_TRY(write_file_durably(temp, text));
    Status replaced = replace_file(temp, file_);
    if (!replaced) ::DeleteFileW(win::file_path(temp).c_str());
    return replaced;
  }

  // Must stay declared before file_, whose initialiser reads folder_ after the constructor's
  // parameter has been moved from.
  fs::path folder_;
  fs::path file_;
};

}  // namespace

std::unique_ptr<SecretStore> make_file_secret_store(fs::path folder) {
  return std::make_unique<FileSecretStore>(std::move(folder));
}

// The options alone decide: the Credential Manager is not tried out here, so its errors appear at
// the first read or write, with no fall back to the file. A folder is required only for the file
// store.
Result<std::unique_ptr<SecretStore>> make_secret_store(const SecretStoreOptions& options) {
  if (options.service == SecretService::WhenAvailable) {
    return std::unique_ptr<SecretStore>(std::make_unique<CredentialStore>());
  }
  if (options.folder.empty()) return fail(LauncherError::other("no folder for the secret store"));
  return make_file_secret_store(options.folder);
}

}  // namespace qhv::platform
