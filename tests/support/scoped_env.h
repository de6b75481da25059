// Sets a variable of this process's environment for one test and unsets it after (the
// process's own block, which libcurl and the platform's Environment read on both systems).
#pragma once

#include <string>

namespace qhv::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

}  // namespace qhv::test
