// The commands that read files and report on them: info and check.
#pragma once

#include "CommandDoc.h"
#include "PluginHost.h"

#include <string>
#include <vector>

namespace zevastl {

// Their help and man page, from their option table.
CommandHelp InfoHelp();
CommandHelp CheckHelp();

// Each takes the arguments after its command and returns the exit status.
int RunInfo(PluginHost& host, const std::vector<std::string>& args);
int RunCheck(PluginHost& host, const std::vector<std::string>& args);

}  // namespace zevastl
