// The section reader base: runs the reads of its entities.
#include "ZEVASectionReader.h"

#include "ZEVACursor.h"

// GetNextKey steps through the entity list with a cursor that PreProcess resets, while Read covers
// the whole list without it.
ZEVASectionReader::~ZEVASectionReader() = default;

ZEVAEntityReader* ZEVASectionReader::GetNextKey() { return ZEVANextItem(entities_, cursor_); }

ZEVAResult ZEVASectionReader::PreProcess(ZEVAFormatReader*) {
  cursor_ = 0;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASectionReader::Read() {
  ZEVAResult result;
  // A failing entity does not end the loop, and null entries are skipped.
  for (ZEVAEntityReader* entity : entities_)
    if (entity) result &= entity->Read();
  return result;
}

ZEVAResult ZEVASectionReader::PostProcess() { return ZEVAResultCode::Success; }
