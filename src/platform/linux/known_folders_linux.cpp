// The known folders on Linux: the XDG base directories stand in for the Windows folders.
#include "platform/KnownFolders.h"

namespace qhv::platform {

namespace {

// Turns a folder request into a path by reading environment variables through the shared
// Environment on each call, so nothing is cached. Configuration and data requests go through
// xdg(), which falls back to a folder under HOME; Saved Games asks home() directly. A lookup only
// builds the path: it neither creates the folder nor checks that it exists.
class XdgKnownFolders final : public KnownFolders {
 public:
  explicit XdgKnownFolders(std::shared_ptr<const Environment> env) : env_(std::move(env)) {}

  Result<std::filesystem::path> get(KnownFolder folder) const override {
    switch (folder) {
      case KnownFolder::RoamingAppData: return xdg("XDG_CONFIG_HOME", ".config");
      case KnownFolder::LocalAppData: return xdg("XDG_DATA_HOME", ".local/share");
      case KnownFolder::ProgramData: {
        auto dirs = env_->get("XDG_DATA_DIRS");
        if (dirs && !dirs->empty() && dirs->front() == '/') {
          // Only the first entry of the colon-separated list counts: "/opt/share:/usr/share" gives
          // "/opt/share". Without a colon, find returns npos and substr keeps the whole text.
          return std::filesystem::path(dirs->substr(0, dirs->find(':')));
        }
        return std::filesystem::path("/usr/share");
      }
      case KnownFolder::SavedGames: {
        QHV_TRY_ASSIGN(auto home_dir, home());
        return home_dir / "Saved Games";
      }
      case KnownFolder::System: return fail(LauncherError::not_found("no Windows system folder"));
    }
    return fail(LauncherError::not_found("known folder"));
  }

  Result<std::filesystem::path> temp_dir() const override {
    auto tmp = env_->get("TMPDIR");
    if (tmp && !tmp->empty()) return std::filesystem::path(*tmp);
    return std::filesystem::path("/tmp");
  }

 private:
  Result<std::filesystem::path> home() const {
    auto h = env_->get("HOME");
    if (!h || h->empty() || h->front() != '/') {
      return fail(LauncherError::not_found("HOME is not set"));
    }
    return std::filesystem::path(*h);
  }

  // An XDG variable counts only when it holds an absolute path.
  Result<std::filesystem::path> xdg(std::string_view variable, std::string_view fallback) const {
    auto value = env_->get(variable);
    if (value && !value->empty() && value->front() == '/') return std::filesystem::path(*value);
    // HOME is needed only from here on, so an absolute XDG value works even when HOME is unset.
    QHV_TRY_ASSIGN(auto home_dir, home());
    return home_dir / fallback;
  }

  std::shared_ptr<const Environment> env_;
};

}  // namespace

std::unique_ptr<KnownFolders> make_system_known_folders(std::shared_ptr<const Environment> environment) {
  return std::make_unique<XdgKnownFolders>(std::move(environment));
}

}  // namespace qhv::platform
