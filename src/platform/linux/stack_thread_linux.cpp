/*
 * Runs a function on a new thread with a stack of the requested size and blocks until it ends, so
 * the caller sees an ordinary call.
 */
#include <fmt/format.h>
#include <pthread.h>

#include <cstring>

#include "platform/StackThread.h"

namespace qhv::platform {

Status run_on_stack_thread(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) {
    return fail(LauncherError::other(fmt::format("pthread_attr_init: {}", std::strerror(rc))));
  }
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) {
    // `work` is passed by address, which holds because the join below outlasts its use. A refused
    // stack size skips this call and is reported by the same error below.
    rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
          (*static_cast<std::function<void()>*>(arg))();
          return nullptr;
        },
        &work);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return fail(LauncherError::other(fmt::format("unable to create thread with {} byte stack: {}",
                                                 stack_bytes, std::strerror(rc))));
  }
  if (int joined = pthread_join(thread, nullptr); joined != 0) {
    return fail(LauncherError::other(fmt::format("pthread_join: {}", std::strerror(joined))));
  }
  return {};
}

}  // namespace qhv::platform
