// The plug-in's process-wide translation options, read by the readers and writers.
#pragma once

#include "ZEVAOption.h"
#include "ZEVASTLExport.h"

#include <atomic>

// Static members only; instances carry no state. The values are safe to read and write from
// several threads at once. The option objects belong to the framework's option manager.
class ZEVASTL_API ZEVASTLOptionDoc {
 public:
  ZEVASTLOptionDoc() noexcept {}
  ZEVASTLOptionDoc& operator=(const ZEVASTLOptionDoc&) noexcept { return *this; }
  ZEVASTLOptionDoc& operator=(ZEVASTLOptionDoc&&) noexcept { return *this; }

  // Clears the stringent check and registers the save mode (integer, default 2), colour
  // translation (boolean, default true) and flush to disk (boolean, default true) options.
  static void Init();

  // Strict checking of text keywords; nothing in the plug-in sets it, a host may.
  static std::atomic<bool> _stringentFormatCheck;
  static std::atomic<ZEVAOption*> _pSaveMode;
  static std::atomic<ZEVAOption*> _pTranslateAttributes;
  // Whether a save flushes the new file and its folder to the disk before it replaces the old
  // one (boolean, default true): the process-wide default. A writing document's user option of
  // key kFlushToDiskUserKey decides for that document alone.
  static std::atomic<ZEVAOption*> _pFlushToDisk;
  static constexpr const char* kFlushToDiskName = "XGeneric.FlushToDisk";
  static constexpr const char* kFlushToDiskUserKey = "*.Writer.FlushToDisk";

  static bool TranslateAttributes() noexcept {
    return ZEVAOptionUtils::GetBoolValue(_pTranslateAttributes.load(std::memory_order_acquire));
  }
  // True without the loader too: a save is durable unless someone chose otherwise.
  static bool FlushToDisk() noexcept {
    const ZEVAOption* option = _pFlushToDisk.load(std::memory_order_acquire);
    return !option || ZEVAOptionUtils::GetBoolValue(option);
  }
  static bool StringentFormatCheck() noexcept { return _stringentFormatCheck.load(std::memory_order_relaxed); }
};
