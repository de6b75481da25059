// Calls one command through the command table and waits for its answer, for tests that
// check the page's view of a subsystem over a state of their own.
#pragma once

#include <future>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/dispatch.h"
#include "core/json_read.h"

namespace qhv::test {

inline commands::CommandAnswer dispatch_and_wait(const commands::CommandEnv& env, std::string name,
                                                 std::string_view args) {
  std::promise<commands::CommandAnswer> answered;
  commands::CommandCall c;
  c.name = std::move(name);
  c.args = json::parse(args).value();
  c.respond = [&answered](commands::CommandAnswer a) { answered.set_value(std::move(a)); };
  EXPECT_TRUE(commands::dispatch_command(commands::command_table(), env, std::move(c)));
  return answered.get_future().get();
}

}  // namespace qhv::test
