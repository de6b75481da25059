#include "install/pipeline/retry.h"

#include <algorithm>

namespace qhv::install {

RetryPolicy whole_file_policy(std::chrono::milliseconds delay) {
  return RetryPolicy{delay, {404}, 15};
}

RetryPolicy part_policy(std::chrono::milliseconds delay) { return RetryPolicy{delay, {404}, 50}; }

namespace {

// Failures that come out the same however often the request is made again.
bool is_hopeless(const LauncherError& error) {
  // A body past its bound fails its check like a wrong digest: the server sends it again.
  if (error.kind() == ErrorKind::Verification) return true;
  if (error.kind() == ErrorKind::Http) {
    switch (error.http_failure()) {
      case HttpFailure::TooManyRedirects:
      case HttpFailure::RedirectScheme:
      case HttpFailure::InvalidLength: return true;
      default: return false;
    }
  }
  if (error.kind() == ErrorKind::Io && error.os_condition()) {
    const std::errc c = *error.os_condition();
    return c == std::errc::filename_too_long || c == std::errc::not_a_directory;
  }
  return false;
}

}  // namespace

RetryVerdict retry_verdict(const RetryPolicy& policy, const LauncherError& error) {
  if (error.kind() == ErrorKind::Cancelled || is_hopeless(error)) return RetryVerdict::GiveUp;
  if (error.kind() == ErrorKind::Http && error.http_status()) {
    const auto& listed = policy.no_retry_statuses;
    if (std::find(listed.begin(), listed.end(), *error.http_status()) != listed.end()) {
      return RetryVerdict::GiveUp;
    }
  }
  return RetryVerdict::TryAgain;
}

}  // namespace qhv::install
