#include "jobs/job_id.h"

#include <cstdlib>

#include "platform/Random.h"

namespace qhv::jobs {

std::string new_job_id() {
  auto uuid = platform::random_uuid_v4();
  // The system's random source is always there on supported systems.
  if (!uuid) std::abort();
  return platform::uuid_text(*uuid, platform::UuidForm::Hyphenated);
}

}  // namespace qhv::jobs
