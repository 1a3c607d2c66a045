// Registration of the plug-in's process-wide options.
#include "ZEVASTLOptionDoc.h"

// Holds the option state that readers and writers share, and registers four options whose returned
// pointers the header's accessors load. Until Init has run those pointers are null, and Threads
// and FlushToDisk then answer 1 and true.
std::atomic<bool> ZEVASTLOptionDoc::_stringentFormatCheck{false};
std::atomic<ZEVAOption*> ZEVASTLOptionDoc::_pSaveMode{nullptr};
std::atomic<ZEVAOption*> ZEVASTLOptionDoc::_pTranslateAttributes{nullptr};
std::atomic<ZEVAOption*> ZEVASTLOptionDoc::_pFlushToDisk{nullptr};
std::atomic<ZEVAOption*> ZEVASTLOptionDoc::_pThreads{nullptr};
std::atomic<uint64_t> ZEVASTLOptionDoc::parallelThreshold_{ZEVASTLOptionDoc::kParallelThreshold};
std::atomic<uint64_t> ZEVASTLOptionDoc::parallelRange_{ZEVASTLOptionDoc::kParallelRange};
// Here and below, -1 means no document has set its own value; 0 could not, as it stands for
// translation off and one thread per core.
__attribute__((tls_model("initial-exec"))) thread_local int8_t ZEVASTLOptionDoc::documentTranslate_ = -1;
__attribute__((tls_model("initial-exec"))) thread_local int32_t ZEVASTLOptionDoc::documentThreads_ = -1;

void ZEVASTLOptionDoc::Init() {
  _stringentFormatCheck.store(false);
  // The default 2 equals kSaveModeBinary.
  _pSaveMode.store(ZEVAInternalOptionManager::AddOption(ZEVAString(ZEVAOptionName::XGeneric_SaveMode), int32_t{2}));
  _pTranslateAttributes.store(
      ZEVAInternalOptionManager::AddOption(ZEVAString(ZEVAOptionName::TranslateAttributes), true));
  _pFlushToDisk.store(ZEVAInternalOptionManager::AddOption(ZEVAString(kFlushToDiskName), true));
  _pThreads.store(ZEVAInternalOptionManager::AddOption(ZEVAString(kThreadsName), int32_t{1}));
}
