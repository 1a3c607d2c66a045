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

  // Clears the stringent check and registers the save mode (integer, default 2) and colour
  // translation (boolean, default true) options.
  static void Init();

  // Strict checking of text keywords; nothing in the plug-in sets it, a host may.
  static std::atomic<bool> _stringentFormatCheck;
  static std::atomic<ZEVAOption*> _pSaveMode;
  static std::atomic<ZEVAOption*> _pTranslateAttributes;

  static bool TranslateAttributes() noexcept {
    return ZEVAOptionUtils::GetBoolValue(_pTranslateAttributes.load(std::memory_order_acquire));
  }
  static bool StringentFormatCheck() noexcept { return _stringentFormatCheck.load(std::memory_order_relaxed); }
};
