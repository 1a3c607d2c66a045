// Loads the STL plug-in with dlopen and drives it through its entry points, as the host does.
#pragma once

#include "ZEVADocument.h"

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

  // A new document with one reference for the caller, or null.
  ZEVADocument* CreateReadDocument();
  ZEVADocument* CreateWriteDocument();
  // The plug-in's exported switch for strict checking of text keywords; null when absent.
  std::atomic<bool>* StringentFormatCheck() const noexcept { return stringent_; }

 private:
  using LoaderFunction = uint32_t (*)();
  using FactoryFunction = uint32_t (*)(ZEVADocument**);

  void* library_ = nullptr;
  LoaderFunction loader_ = nullptr;
  LoaderFunction unloader_ = nullptr;
  FactoryFunction createRead_ = nullptr;
  FactoryFunction createWrite_ = nullptr;
  std::atomic<bool>* stringent_ = nullptr;
};
