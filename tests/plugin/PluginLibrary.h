// Loads the built plug-in the way a host does, by its path, and finds its entry points by name.
#pragma once

#include "NewDocument.h"
#include "ZEVADocument.h"

#include <cstdint>
#include <dlfcn.h>
#include <string>

namespace zevatest {

struct PluginEntryPoints {
  using Hook = uint32_t (*)();
  using Factory = zevahost::DocumentFactory;
  using Marker = int32_t (*)();

  void* library = nullptr;
  std::string error;
  Hook loader = nullptr;
  Hook unloader = nullptr;
  Factory createRead = nullptr;
  Factory createWrite = nullptr;
  Marker marker = nullptr;

  bool Complete() const { return library && loader && unloader && createRead && createWrite && marker; }
};

// The plug-in stays loaded for the rest of the process, as it does in a host: documents and
// option pointers handed out earlier must stay valid.
inline const PluginEntryPoints& Plugin() {
  static const PluginEntryPoints entries = [] {
    PluginEntryPoints e;
    e.library = dlopen(ZEVASTL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!e.library) {
      e.error = dlerror();
      return e;
    }
    const auto find = [&](const char* name) {
      void* symbol = dlsym(e.library, name);
      if (!symbol) e.error += std::string("missing ") + name + "; ";
      return symbol;
    };
    e.loader = reinterpret_cast<PluginEntryPoints::Hook>(find("ZEVASTLLoader"));
    e.unloader = reinterpret_cast<PluginEntryPoints::Hook>(find("ZEVASTLUnloader"));
    e.createRead = reinterpret_cast<PluginEntryPoints::Factory>(find("ZEVASTLCreateReadDocument"));
    e.createWrite = reinterpret_cast<PluginEntryPoints::Factory>(find("ZEVASTLCreateWriteDocument"));
    e.marker = reinterpret_cast<PluginEntryPoints::Marker>(find("ZEVASTLIdentifyInternalModule"));
    return e;
  }();
  return entries;
}

using zevahost::DocumentHandle;

// The host's one reference to a document straight from factory, given up at the end of the
// handle's scope; an empty handle when the factory made none.
inline DocumentHandle<> NewDocument(zevahost::DocumentFactory factory) {
  return zevahost::CreateDocument(factory).document;
}

}  // namespace zevatest
