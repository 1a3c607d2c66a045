// The man page zevastl.1, in roff, from the same tables that parse the command lines.
#pragma once

#include "CommandDoc.h"

#include <span>
#include <string>

namespace zevastl {

// The whole page: NAME, SYNOPSIS (every form of every command), DESCRIPTION, COMMANDS (each
// command's description, options and exit status), ENVIRONMENT and EXIT STATUS.
std::string ManPage(const ToolDoc& tool, std::span<const CommandHelp> commands, const char* version);

}  // namespace zevastl
