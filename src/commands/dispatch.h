// The one command handler: matches a call's name against the command table, reads its
// arguments and answers it, now (sync commands) or from a task on the run time.
#pragma once

#include <span>

#include "commands/command_call.h"
#include "commands/rows.h"

namespace qhv::commands {

// True when the name is a command; the call is then answered by the command, now or later.
// False leaves the call unanswered: the shell rejects it with "Command {} not found".
bool dispatch_command(const CommandEnv& env, CommandCall call);

// The same over another table (tests).
bool dispatch_command(std::span<const CommandRow> table, const CommandEnv& env, CommandCall call);

// The shell's rejection text for a name that is no command.
std::string command_not_found_text(std::string_view name);

}  // namespace qhv::commands
