// Wall-clock time, as a parameter so that tests can set it.
#pragma once

#include <chrono>
#include <functional>

namespace qhv::platform {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline WallClock system_wall_clock() { return [] { return std::chrono::system_clock::now(); }; }

}  // namespace qhv::platform
