// zevastl convert: writes a file again, in the text or the binary form.
#pragma once

#include "CommandDoc.h"
#include "PluginHost.h"

#include <string>
#include <vector>

namespace zevastl {

// Its help and man page, from its option table.
CommandHelp ConvertHelp();

// Runs `zevastl convert` with the arguments after the command name; returns the exit status:
// 0 when OUT was written, 1 when IN could not be read or OUT not written, 2 for a usage error.
int RunConvert(PluginHost& host, const std::vector<std::string>& args);

}  // namespace zevastl
