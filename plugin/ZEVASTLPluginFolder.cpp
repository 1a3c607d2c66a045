// The plug-in's own folder, found when the plug-in is loaded.
#include "ZEVASTLPluginFolder.h"

#include <cstdlib>
#include <dlfcn.h>
#include <memory>

namespace {

// The loader may know the plug-in by a relative name (a relative path given to dlopen or in the
// library search path): resolved now, while the current folder is still the one that name was
// relative to.
std::string FindFolder() noexcept {
  try {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&FindFolder), &info) || !info.dli_fname || !*info.dli_fname) return {};
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(info.dli_fname, nullptr), &std::free);
    if (!real) return {};
    const std::string path = real.get();
    return path.substr(0, path.rfind('/'));
  } catch (...) {
    return {};
  }
}

const std::string pluginFolder = FindFolder();

}  // namespace

const std::string& ZEVASTLPluginFolder() noexcept { return pluginFolder; }
