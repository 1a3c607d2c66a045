// Loading the plug-in.
#include "PluginHost.h"

#include "ZEVAPlatformLayer.h"

#include <cstdlib>
#include <filesystem>

namespace {

const std::string kPluginFile = ZEVAPlatform::LibraryFileName("ZEVASTLBase");
// The exported static of the plug-in's option class, by its linkage name.
constexpr char kStringentSymbol[] = "_ZN16ZEVASTLOptionDoc21_stringentFormatCheckE";

std::string ProgramFolder() {
  const std::string program = ZEVAPlatform::ModulePath(nullptr);
  return program.empty() ? std::string(".") : ZEVAPlatform::FolderOf(program);
}

// A folder given relative to the current one means that folder now, as the user meant it.
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code error;
  const std::u8string text(folder.begin(), folder.end());
  const std::u8string absolute = std::filesystem::absolute(std::filesystem::path(text), error).u8string();
  return error ? folder : std::string(absolute.begin(), absolute.end());
}

}  // namespace

PluginHost::~PluginHost() {
  if (unloader_) unloader_();
  // The library stays mapped: objects of its classes may still be released by static
  // destructors of the framework.
}

bool PluginHost::Load(std::string& error) {
  const char* folder = std::getenv("ZEVASTL_PLUGIN_DIR");
  const bool chosen = folder && *folder;
  const std::string path = chosen ? std::string(folder) + "/" + kPluginFile
                                  : ZEVAPlatform::LibraryFolderOfPrograms(ProgramFolder()) + "/" + kPluginFile;
  std::string why;
  library_ = ZEVAPlatform::LoadLibraryAt(chosen ? AbsoluteFolder(folder) + "/" + kPluginFile : path, &why);
  if (!library_) {
    error = "cannot load the STL plug-in " + path + ": " + why;
    return false;
  }
  auto resolve = [&](const char* name) { return ZEVAPlatform::FindSymbol(library_, name); };
  loader_ = reinterpret_cast<LoaderFunction>(resolve("ZEVASTLLoader"));
  unloader_ = reinterpret_cast<LoaderFunction>(resolve("ZEVASTLUnloader"));
  createRead_ = reinterpret_cast<zevahost::DocumentFactory>(resolve("ZEVASTLCreateReadDocument"));
  createWrite_ = reinterpret_cast<zevahost::DocumentFactory>(resolve("ZEVASTLCreateWriteDocument"));
  stringent_ = static_cast<std::atomic<bool>*>(resolve(kStringentSymbol));
  if (!loader_ || !unloader_ || !createRead_ || !createWrite_) {
    error = "the STL plug-in " + path + " lacks its entry points";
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
