// zevastl repair: mends a mesh by the repair steps of the editing library and writes it again.
#pragma once

#include "CommandDoc.h"
#include "PluginHost.h"

#include <string>
#include <vector>

namespace zevastl {

// Its help and man page, from its option table.
CommandHelp RepairHelp();

// Runs `zevastl repair` with the arguments after the command name; returns the exit status: 0
// when every output was written and has no problem, 3 when every output was written and some keep
// problems, 1 when an input could not be read or an output not written, 2 for a usage error.
int RunRepair(PluginHost& host, const std::vector<std::string>& args);

}  // namespace zevastl
