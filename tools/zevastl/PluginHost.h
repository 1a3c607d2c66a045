// Loads the STL plug-in with dlopen and finds its entry points, as the host does: the host kit
// makes the documents through the factories found here.
#pragma once

#include "NewDocument.h"

#include <atomic>
#include <cstdint>
#include <string>

class PluginHost {
 public:
  PluginHost() = default;
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;
  // Calls the unload hook when the plug-in was loaded.
  ~PluginHost();

  // Loads libZEVASTLBase.so from the folder named by ZEVASTL_PLUGIN_DIR, or else from ../lib
  // beside this program, resolves the entry points and calls the load hook. On failure error
  // says why.
  bool Load(std::string& error);

  // The plug-in's document factories, for the host kit's NewReadDocument and NewWriteDocument;
  // null before a successful Load.
  zevahost::DocumentFactory ReadFactory() const noexcept { return createRead_; }
  zevahost::DocumentFactory WriteFactory() const noexcept { return createWrite_; }
  // Turns the plug-in's strict checking of text keywords (a process-wide switch it exports) on or
  // off; nothing when the plug-in lacks the switch.
  void CheckKeywordsStrictly(bool strict) noexcept {
    if (stringent_) stringent_->store(strict);
  }

 private:
  using LoaderFunction = uint32_t (*)();

  void* library_ = nullptr;
  LoaderFunction loader_ = nullptr;
  LoaderFunction unloader_ = nullptr;
  zevahost::DocumentFactory createRead_ = nullptr;
  zevahost::DocumentFactory createWrite_ = nullptr;
  std::atomic<bool>* stringent_ = nullptr;
};
