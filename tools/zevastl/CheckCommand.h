// zevastl check: whether the meshes of STL files are fit to print.
#pragma once

#include "CommandDoc.h"
#include "PluginHost.h"

#include <string>
#include <vector>

namespace zevastl {

// Its help and man page, from its option table.
CommandHelp CheckHelp();

// Runs `zevastl check` with the arguments after the command name; returns the exit status: 0 when
// every file was read and none has a problem, 3 when every file was read and some have problems,
// 1 when a file could not be read, 2 for a usage error.
int RunCheck(PluginHost& host, const std::vector<std::string>& args);

}  // namespace zevastl
