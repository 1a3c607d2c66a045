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
  // translation (boolean, default true), flush to disk (boolean, default true) and thread count
  // (integer, default 1) options.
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
  // The threads one read may use (integer, default 1): 1 is the sequential path, 0 one thread
  // per core. The process-wide default; a document's user option of key kThreadsUserKey decides
  // for that document alone. One, because a host may run many translations at once.
  static std::atomic<ZEVAOption*> _pThreads;
  static constexpr const char* kThreadsName = "XGeneric.Threads";
  static constexpr const char* kThreadsUserKey = "*.Threads";
  // Files shorter than this are always read on the calling thread: below it, starting threads
  // and stitching their ranges costs about what the other cores save (bench/ measures it).
  static constexpr uint64_t kParallelThreshold = uint64_t{8} << 20;
  // The bytes of the file one range of a parallel read covers: many more ranges than threads,
  // so that a slow thread holds up little, few enough that a range's own cost stays small.
  static constexpr uint64_t kParallelRange = uint64_t{1} << 20;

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
  // The threads of the read that runs on this thread: the running document's own count, or the
  // process-wide option's (1 without the loader); 0 stands for one per core.
  static unsigned Threads() noexcept {
    const int32_t own = documentThreads_;
    if (own >= 0) return static_cast<unsigned>(own);
    const ZEVAOption* option = _pThreads.load(std::memory_order_acquire);
    const int32_t threads = option ? ZEVAOptionUtils::GetIntValue(option) : 1;
    return threads < 0 ? 1u : static_cast<unsigned>(threads);
  }
  // The size from which a read may go parallel, and the bytes of its ranges. Tests and the
  // differential fuzz target make both tiny, so that ranges split small files everywhere; 0 for
  // either puts back its default.
  static void SetParallelSplitForTesting(uint64_t threshold, uint64_t range) noexcept {
    parallelThreshold_.store(threshold ? threshold : kParallelThreshold, std::memory_order_relaxed);
    parallelRange_.store(range ? range : kParallelRange, std::memory_order_relaxed);
  }
  static uint64_t ParallelThreshold() noexcept { return parallelThreshold_.load(std::memory_order_relaxed); }
  static uint64_t ParallelRange() noexcept { return parallelRange_.load(std::memory_order_relaxed); }

  // True without the loader too: a save is durable unless someone chose otherwise.
  static bool FlushToDisk() noexcept {
    const ZEVAOption* option = _pFlushToDisk.load(std::memory_order_acquire);
    return !option || ZEVAOptionUtils::GetBoolValue(option);
  }

  // While a document's operation runs, its own colour translation (0 or 1; -1 for none, so that
  // the process-wide option counts) and thread count (-1 for none) stand in for the process-wide
  // options on this thread. Scopes nest: a document driven from within another one's operation
  // has its own for the inner call. The threads a read starts do not see them: the read takes
  // both on its own thread and hands them on.
  class Scope {
   public:
    explicit Scope(int8_t translate, int32_t threads = -1) noexcept
        : saved_(documentTranslate_), savedThreads_(documentThreads_) {
      documentTranslate_ = translate;
      documentThreads_ = threads;
    }
    ~Scope() {
      documentTranslate_ = saved_;
      documentThreads_ = savedThreads_;
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    int8_t saved_;
    int32_t savedThreads_;
  };
  static bool StringentFormatCheck() noexcept { return _stringentFormatCheck.load(std::memory_order_relaxed); }

 private:
  // Read once per facet: the initial-exec model makes it one offset from the thread pointer.
  __attribute__((tls_model("initial-exec"))) static thread_local int8_t documentTranslate_;
  __attribute__((tls_model("initial-exec"))) static thread_local int32_t documentThreads_;
  static std::atomic<uint64_t> parallelThreshold_;
  static std::atomic<uint64_t> parallelRange_;
};
