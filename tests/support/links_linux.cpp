#include <system_error>

#include "support/links.h"

namespace qhv::test {

LinkAttempt make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  if (std::filesystem::is_directory(target, ec)) {
    std::filesystem::create_directory_symlink(target, link, ec);
  } else {
    std::filesystem::create_symlink(target, link, ec);
  }
  if (!ec) return LinkAttempt::linked();
  return LinkAttempt::failed(link.string() + " -> " + target.string() + ": " + ec.message());
}

}  // namespace qhv::test
