// The section writer base: runs the writes of its entities.
#include "ZEVASectionWriter.h"

#include "ZEVACursor.h"

// Write visits every entity itself and leaves the cursor alone; that belongs to GetNextKey, and
// PreProcess rewinds it.
ZEVASectionWriter::~ZEVASectionWriter() = default;

ZEVAEntityWriter* ZEVASectionWriter::GetNextKey() { return ZEVANextItem(entities_, cursor_); }

ZEVAResult ZEVASectionWriter::PreProcess(ZEVAFormatWriter*) {
  cursor_ = 0;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASectionWriter::Write() {
  ZEVAResult result;
  // Entities after a failed one are still written; null entries are passed over.
  for (ZEVAEntityWriter* entity : entities_)
    if (entity) result &= entity->Write();
  return result;
}

ZEVAResult ZEVASectionWriter::PostProcess() { return ZEVAResultCode::Success; }
