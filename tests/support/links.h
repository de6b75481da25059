// Links for fixtures, made with the system's own calls: a symbolic link on Linux; on
// Windows a symbolic link, or for a folder a junction where the system makes no symbolic
// link (links_windows.cpp says which system refuses what).
#pragma once

#include <filesystem>
#include <string>
#include <utility>

#include "support/ci.h"

namespace qhv::test {

struct LinkAttempt {
  bool made = false;
  // The system makes no link of this kind at all: the one reason to skip under CI too.
  bool system_cannot = false;
  std::string why;  // when not made

  static LinkAttempt linked() { return {true, false, {}}; }
  static LinkAttempt failed(std::string why) { return {false, false, std::move(why)}; }
  static LinkAttempt unsupported(std::string why) { return {false, true, std::move(why)}; }
};

// Makes `link` point at `target` (a folder link when the target is a folder).
LinkAttempt make_link(const std::filesystem::path& target, const std::filesystem::path& link);

}  // namespace qhv::test

// Skips the test where the system makes no link; a link that could not be made otherwise is
// a broken fixture: skipped with its reason, failed under CI.
#define QHV_SKIP_UNLESS_LINKED(attempt)                                       \
  do {                                                                        \
    const ::qhv::test::LinkAttempt& qhv_attempt_ = (attempt);                 \
    if (!qhv_attempt_.made) {                                                 \
      if (qhv_attempt_.system_cannot) GTEST_SKIP() << qhv_attempt_.why;       \
      QHV_SKIP_OUTSIDE_CI("the link fixture was not made: " + qhv_attempt_.why); \
    }                                                                         \
  } while (false)

// Makes the fixture's link or ends the test as above.
#define QHV_MAKE_LINK(target, link) QHV_SKIP_UNLESS_LINKED(::qhv::test::make_link((target), (link)))
