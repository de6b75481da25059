// The program's command table: every command the page can call, one row each.
#pragma once

#include <span>
#include <string_view>

#include "commands/rows.h"

namespace qhv::commands {

// All rows, built once on first use.
std::span<const CommandRow> command_table();

// The row named exactly `name` (case-sensitive, whole name), or null.
const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name);

}  // namespace qhv::commands
