// The folder the plug-in was loaded from, where its sibling libraries live.
#pragma once

#include <string>

// Absolute and canonical, found once while the plug-in is being loaded, before the host can
// change its current folder; empty when the system could not tell.
const std::string& ZEVASTLPluginFolder() noexcept;
