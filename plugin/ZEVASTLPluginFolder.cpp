// The plug-in's own folder, found when the plug-in is loaded.
#include "ZEVASTLPluginFolder.h"

#include "ZEVAPlatformLayer.h"

namespace {

// The loader may know the plug-in by a relative name (a relative path given to dlopen or in the
// library search path): resolved now, while the current folder is still the one that name was
// relative to.
std::string FindFolder() noexcept {
  try {
    const std::string module = ZEVAPlatform::ModulePath(reinterpret_cast<const void*>(&FindFolder));
    if (module.empty()) return {};
    const std::string path = ZEVAPlatform::CanonicalPath(module);
    if (path.empty()) return {};
    return ZEVAPlatform::FolderOf(path);
  } catch (...) {
    return {};
  }
}

const std::string pluginFolder = FindFolder();

}  // namespace

const std::string& ZEVASTLPluginFolder() noexcept { return pluginFolder; }
