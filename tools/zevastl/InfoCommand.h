// zevastl info: what STL files hold.
#pragma once

#include "CommandDoc.h"
#include "PluginHost.h"

#include <string>
#include <vector>

namespace zevastl {

// Its help and man page, from its option table.
CommandHelp InfoHelp();

// Runs `zevastl info` with the arguments after the command name; returns the exit status: 0 when
// every file was read, 1 when one could not be, 2 for a usage error.
int RunInfo(PluginHost& host, const std::vector<std::string>& args);

}  // namespace zevastl
