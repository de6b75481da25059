// The secret store on Linux: the Secret Service (through libsecret) when the session bus
// has one, else "secrets.json" in the configuration folder, readable by the user alone.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <libsecret/secret.h>

#include "platform/SecretStore.h"
#include "platform/secrets_file.h"

namespace qhv::platform {

namespace fs = std::filesystem;

namespace {

// ---- the file fallback ------------------------------------------------------------------

void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

Status write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(LauncherError::io_errno(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

class FileSecretStore final : public SecretsFileStore {
 public:
  explicit FileSecretStore(fs::path folder)
      : folder_(std::move(folder)), file_(folder_ / kSecretsFileName) {}

  std::string describe() const override { return file_.string(); }

 private:
  Result<SecretMap> load() const override {
    // The store is never read through a link, wherever it points.
    struct stat st {};
    if (::lstat(file_.c_str(), &st) != 0) {
      if (errno == ENOENT) return SecretMap{};
      return fail(LauncherError::io_errno(errno));
    }
    if (S_ISLNK(st.st_mode)) return fail(LauncherError::io_errno(ELOOP));
    return read_secrets_file(file_, file_.string());
  }

  // Writes the whole map to a temporary file (mode 0600), forces it to the disk and renames
  // it over the store, so the store is always either the old or the new content.
  Status save(const SecretMap& secrets) const override {
    QHV_TRY_ASSIGN(const std::string text, secrets_file_text(secrets));

    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec) return fail(LauncherError::io(ec));

    const fs::path temp = folder_ / (std::string(kSecretsFileName) + ".tmp");
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(LauncherError::io_errno(errno));
    // A temporary file left by an earlier crash keeps its old mode: set it.
    Status written = ::fchmod(fd, 0600) == 0 ? write_all(fd, text)
                                             : Status(fail(LauncherError::io_errno(errno)));
    if (written && ::fsync(fd) != 0) written = fail(LauncherError::io_errno(errno));
    if (::close(fd) != 0 && written) written = fail(LauncherError::io_errno(errno));
    if (written && std::rename(temp.c_str(), file_.c_str()) != 0) {
      written = fail(LauncherError::io_errno(errno));
    }
    if (!written) {
      ::unlink(temp.c_str());
      return written;
    }
    sync_directory(folder_);
    return {};
  }

  fs::path folder_;
  fs::path file_;
};

// ---- the Secret Service -----------------------------------------------------------------

const SecretSchema* launcher_schema() {
  static const SecretSchema schema = {
      "com.qhv-cn.launcher.Secret",
      SECRET_SCHEMA_NONE,
      {
          {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &schema;
}

// Takes ownership of a GError and turns it into our error, naming the operation.
LauncherError service_error(std::string_view operation, GError* error) {
  std::string text = fmt::format("Secret Service {} failed: {}", operation,
                                 error != nullptr && error->message != nullptr ? error->message
                                                                               : "unknown error");
  if (error != nullptr) g_error_free(error);
  return LauncherError::other(std::move(text));
}

class ServiceSecretStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view name) override {
    const std::string key(name);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(launcher_schema(), nullptr, &error, "name",
                                                key.c_str(), nullptr);
    if (error != nullptr) return fail(service_error("lookup", error));
    if (secret == nullptr) return std::optional<std::string>{};
    std::string value(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(value));
  }

  Status write(std::string_view name, std::string_view secret) override {
    if (secret.find('\0') != std::string_view::npos) {
      return fail(LauncherError::other("a secret to store holds a NUL character"));
    }
    const std::string key(name);
    const std::string value(secret);
    const std::string label = fmt::format("QHV launcher: {}", key);
    GError* error = nullptr;
    secret_password_store_sync(launcher_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                               value.c_str(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error != nullptr) return fail(service_error("store", error));
    return {};
  }

  Status erase(std::string_view name) override {
    const std::string key(name);
    GError* error = nullptr;
    // False without an error means there was nothing to remove.
    secret_password_clear_sync(launcher_schema(), nullptr, &error, "name", key.c_str(), nullptr);
    if (error != nullptr) return fail(service_error("clear", error));
    return {};
  }

  std::string describe() const override { return "Secret Service"; }
};

// Whether a secret service answers on the session bus. Without a session bus address the
// bus is not even tried, so nothing gets auto-launched on a headless machine.
bool service_answers() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0') return false;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(launcher_schema(), nullptr, &error, "name",
                                             "qhv-probe", nullptr);
  if (found != nullptr) secret_password_free(found);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<SecretStore> make_file_secret_store(fs::path folder) {
  return std::make_unique<FileSecretStore>(std::move(folder));
}

Result<std::unique_ptr<SecretStore>> make_secret_store(const SecretStoreOptions& options) {
  if (options.service == SecretService::WhenAvailable && service_answers()) {
    return std::unique_ptr<SecretStore>(std::make_unique<ServiceSecretStore>());
  }
  if (options.folder.empty()) {
    return fail(LauncherError::other("no folder for the secret store"));
  }
  return make_file_secret_store(options.folder);
}

}  // namespace qhv::platform
