// Running one piece of work on a fresh thread with a stack of a chosen size.
#pragma once

#include <cstddef>
#include <functional>

#include "core/error.h"

namespace qhv::platform {

// Runs `work` on a new thread with a `stack_bytes` stack and waits for it. Fails when the
// thread cannot be created or joined; `work` itself reports through its own captures.
Status run_on_stack_thread(std::size_t stack_bytes, std::function<void()> work);

}  // namespace qhv::platform
