// Loading the plug-in.
#include "PluginHost.h"

#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace {

// Opens the plug-in library, looks up its entry points by name and keeps them as pointers for the
// host's callers. Load resolves the functions first and calls the load hook last, once all four
// required ones are found. The destructor calls the unload hook only after a successful Load,
// because each failure leaves that pointer null.
constexpr char kPluginFile[] = "libZEVASTLBase.so";
// The exported static of the plug-in's option class, by its linkage name.
constexpr char kStringentSymbol[] = "_ZN16ZEVASTLOptionDoc21_stringentFormatCheckE";

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

}  // namespace

PluginHost::~PluginHost() {
  if (unloader_) unloader_();
  // The library stays mapped: objects of its classes may still be released by static
  // destructors of the framework.
}

bool PluginHost::Load(std::string& error) {
  const char* folder = std::getenv("ZEVASTL_PLUGIN_DIR");
  // An empty variable counts as unset.
  const std::string path =
      (folder && *folder) ? std::string(folder) + "/" + kPluginFile : ProgramFolder() + "/../lib/" + kPluginFile;
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    const char* why = dlerror();
    error = "cannot load the STL plug-in " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  auto resolve = [&](const char* name) { return dlsym(library_, name); };
  loader_ = reinterpret_cast<LoaderFunction>(resolve("ZEVASTLLoader"));
  unloader_ = reinterpret_cast<LoaderFunction>(resolve("ZEVASTLUnloader"));
  createRead_ = reinterpret_cast<zevahost::DocumentFactory>(resolve("ZEVASTLCreateReadDocument"));
  createWrite_ = reinterpret_cast<zevahost::DocumentFactory>(resolve("ZEVASTLCreateWriteDocument"));
  // Optional: the check below leaves it out, so a plug-in without this symbol still loads.
  stringent_ = static_cast<std::atomic<bool>*>(resolve(kStringentSymbol));
  if (!loader_ || !unloader_ || !createRead_ || !createWrite_) {
    error = "the STL plug-in " + path + " lacks its entry points";
    // Keeps the destructor from unloading what was never loaded.
    unloader_ = nullptr;
    return false;
  }
  if (loader_() != 0) {
    error = "the STL plug-in " + path + " failed to load";
    unloader_ = nullptr;
    return false;
  }
  return true;
}
