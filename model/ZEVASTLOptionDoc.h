// The plug-in's process-wide translation options, read by the readers and writers.
#pragma once

#include "ZEVAOption.h"
#include "ZEVASTLExport.h"

#include <atomic>
#include <cstdint>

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

  // The user options a host sets on a document before ProcessUserOptions, by key. The save mode
  // takes an integer, kSaveModeText or kSaveModeBinary; colour translation a boolean; the text
  // precision the text kTextPrecisionDouble or kTextPrecisionFloat (ASCII case ignored).
  static constexpr const char* kSaveModeUserKey = "*.Writer.SaveMode";
  static constexpr const char* kTranslateAttributesUserKey = "TranslateAttributes";
  static constexpr const char* kTextPrecisionUserKey = "*.Writer.TextPrecision";
  static constexpr int32_t kSaveModeText = 0;
  static constexpr int32_t kSaveModeBinary = 2;
  static constexpr const char* kTextPrecisionDouble = "double";
  static constexpr const char* kTextPrecisionFloat = "float";

  // Colour translation as the running document took it in ProcessUserOptions, or the process-wide
  // option where no document that ran it is at work on this thread.
  static bool TranslateAttributes() noexcept {
    const int8_t own = documentTranslate_;
    if (own >= 0) return own != 0;
    return ZEVAOptionUtils::GetBoolValue(_pTranslateAttributes.load(std::memory_order_acquire));
  }
  // True without the loader too: a save is durable unless someone chose otherwise.
  static bool FlushToDisk() noexcept {
    const ZEVAOption* option = _pFlushToDisk.load(std::memory_order_acquire);
    return !option || ZEVAOptionUtils::GetBoolValue(option);
  }

  // While a document's operation runs, its own colour translation (0 or 1; -1 for none, so that
  // the process-wide option counts) stands in for the process-wide option on this thread. Scopes
  // nest: a document driven from within another one's operation has its own for the inner call.
  class Scope {
   public:
    explicit Scope(int8_t translate) noexcept : saved_(documentTranslate_) { documentTranslate_ = translate; }
    ~Scope() { documentTranslate_ = saved_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    int8_t saved_;
  };
  static bool StringentFormatCheck() noexcept { return _stringentFormatCheck.load(std::memory_order_relaxed); }

 private:
  // Read once per facet: the initial-exec model makes it one offset from the thread pointer.
  __attribute__((tls_model("initial-exec"))) static thread_local int8_t documentTranslate_;
};
