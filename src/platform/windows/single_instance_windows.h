// The names of the Windows single-instance guard, for tests.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace qhv::platform::win {

// The guard's named pipe, "\\.\pipe\<key>-<user's SID>".
Result<std::wstring> single_instance_pipe_name(std::string_view key);

// The current user's SID in its text form ("S-1-5-21-...").
Result<std::wstring> current_user_sid();

}  // namespace qhv::platform::win
