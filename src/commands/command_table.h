// The program's command table: every command the page can call, one row each.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

#include "commands/rows.h"

namespace qhv::commands {

// All rows, built once on first use.
std::span<const CommandRow> command_table();

// The row named exactly `name` (case-sensitive, whole name), or null.
const CommandRow* find_command(std::span<const CommandRow> table, std::string_view name);

// The table as data, one object per row in table order:
// {"name", "mode": "sync"|"task", "runs": "ui"|"blocking"|"task",
//  "args": [{"key", "required"}, ...]} with the argument keys in reading order.
nlohmann::ordered_json describe_command_table(std::span<const CommandRow> table);

}  // namespace qhv::commands
