// Ending the application from inside a command (a self-update that has handed over). The
// request is carried out on the main thread, so no command running there is cut in half;
// the caller's command gets no answer and no event follows.
#pragma once

namespace qhv {

class AppExit {
 public:
  virtual ~AppExit() = default;
  // Returns at once; the process ends shortly after with `status`.
  virtual void request_exit(int status) = 0;
};

}  // namespace qhv
