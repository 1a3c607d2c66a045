// The commands that read files and report on them: info and check.
#pragma once

#include "PluginHost.h"

#include <string>
#include <vector>

namespace zevastl {

extern const char kInfoUsage[];
extern const char kCheckUsage[];

// Each takes the arguments after its command and returns the exit status.
int RunInfo(PluginHost& host, const std::vector<std::string>& args);
int RunCheck(PluginHost& host, const std::vector<std::string>& args);

// Says why on standard error, then the usage; returns kExitUsage.
int UsageError(const std::string& why, const char* usage);

}  // namespace zevastl
