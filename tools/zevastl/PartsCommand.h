// zevastl split and zevastl merge: a mesh into one file per part, and meshes into one file.
#pragma once

#include "CommandDoc.h"
#include "PluginHost.h"

#include <string>
#include <vector>

namespace zevastl {

CommandHelp SplitHelp();
CommandHelp MergeHelp();

// Run `zevastl split` and `zevastl merge` with the arguments after the command name; return the
// exit status: 0 when every file was written, 1 when an input could not be read or a file not
// written (or would replace one without --force), 2 for a usage error.
int RunSplit(PluginHost& host, const std::vector<std::string>& args);
int RunMerge(PluginHost& host, const std::vector<std::string>& args);

}  // namespace zevastl
