// Job identifiers: UUID version 4 from the system's random source, hyphenated lower case.
#pragma once

#include <string>

namespace qhv::jobs {

std::string new_job_id();

}  // namespace qhv::jobs
