#include "install/pipeline/retry.h"

#include <algorithm>

namespace qhv::install {

RetryPolicy whole_file_policy(std::chrono::milliseconds delay) {
  return RetryPolicy{delay, {404}, 15};
}

RetryPolicy part_policy(std::chrono::milliseconds delay) { return RetryPolicy{delay, {404}, 50}; }

RetryVerdict retry_verdict(const RetryPolicy& policy, const LauncherError& error) {
  if (error.kind() == ErrorKind::Cancelled) return RetryVerdict::GiveUp;
  if (error.kind() == ErrorKind::Http && error.http_status()) {
    const auto& listed = policy.no_retry_statuses;
    if (std::find(listed.begin(), listed.end(), *error.http_status()) != listed.end()) {
      return RetryVerdict::GiveUp;
    }
  }
  return RetryVerdict::TryAgain;
}

}  // namespace qhv::install
