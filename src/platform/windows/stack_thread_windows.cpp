// A thread with a chosen stack size on Windows: CreateThread reserves exactly that stack.
#include <fmt/format.h>

#include "platform/StackThread.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

// Blocks until the new thread has ended, so the thread can be given a pointer to the `work`
// parameter itself and needs no copy of its own.
Status run_on_stack_thread(std::size_t stack_bytes, std::function<void()> work) {
  // Without the reservation flag, CreateThread would take the size as the stack to commit at
  // first, not as the stack to reserve.
  win::Handle thread(::CreateThread(
      nullptr, stack_bytes,
      [](void* arg) -> DWORD {
        (*static_cast<std::function<void()>*>(arg))();
        return 0;
      },
      &work, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!thread) {
    return fail(LauncherError::other(fmt::format("unable to create thread with {} byte stack: {}",
                                                 stack_bytes, win::system_text(::GetLastError()))));
  }
  if (::WaitForSingleObject(thread.get(), INFINITE) != WAIT_OBJECT_0) {
    return fail(win::win32_failure("WaitForSingleObject", ::GetLastError()));
  }
  return {};
}

}  // namespace qhv::platform
