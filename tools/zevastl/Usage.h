// The help of the tool and of each command as printed from the option tables, and the usage error.
#pragma once

#include "CommandDoc.h"

#include <span>
#include <string>
#include <vector>

namespace zevastl {

// The text of `zevastl CMD --help`: the usage line of each form, the description, each option
// with what it does, and the exit status, wrapped to the width of a terminal.
std::string CommandHelpText(const CommandHelp& command);

// The text of `zevastl --help`: the usage, each command with its operands and summary, the
// description, and how to get more.
std::string ToolHelpText(const ToolDoc& tool, std::span<const CommandHelp> commands);

// The option as the help lists it: "-j N, --jobs N".
std::string OptionLabel(const OptionDoc& option);

// The options of the usage line in order, each alone or with the others of its group, which the
// line shows as one choice ("[--text | --binary]").
std::vector<std::vector<const OptionDoc*>> UsageGroups(const CommandHelp& command);
// The value of an option as the usage line names it.
const char* UsageValue(const OptionDoc& option) noexcept;

// Prints CommandHelpText on standard output.
void PrintHelp(const CommandHelp& command);

// Prints "zevastl: WHY" and the line that points to the command's help ("see zevastl CMD --help",
// or "see zevastl --help" when command is null) on standard error; returns kExitUsage.
int UsageError(const std::string& why, const char* command);

}  // namespace zevastl
