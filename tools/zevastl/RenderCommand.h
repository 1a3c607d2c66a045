// zevastl render: draws STL files into PNG images.
#pragma once

#include "CommandDoc.h"
#include "PluginHost.h"

#include <string>
#include <vector>

namespace zevastl {

// Its help and man page, from its option table.
CommandHelp RenderHelp();

// Runs `zevastl render` with the arguments after the command name; returns the exit status:
// 0 when every image was written, 1 when a file could not be read or written, 2 for a usage
// error, which includes an output that is an input, one that would replace a file that is not a
// PNG image (without --force), one whose name does not end in .png, and in a folder two models
// whose images would share a name; all of these are found before anything is drawn.
int RunRender(PluginHost& host, const std::vector<std::string>& args);

}  // namespace zevastl
