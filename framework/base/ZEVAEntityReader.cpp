// The entity reader base: reads nothing of its own.
#include "ZEVAEntityReader.h"

// Supplies neutral defaults for derived readers to override: operations succeed without touching
// the buffer, id and type are 0, and no entity is a root.
ZEVAEntityReader::~ZEVAEntityReader() = default;
ZEVAResult ZEVAEntityReader::Read() { return ZEVAResultCode::Success; }
ZEVAResult ZEVAEntityReader::Proprocess() { return ZEVAResultCode::Success; }
int64_t ZEVAEntityReader::GetEntityId() const { return 0; }
int32_t ZEVAEntityReader::GetEntityType() const { return 0; }
bool ZEVAEntityReader::IsEntityRoot() const { return false; }
ZEVAResult ZEVAEntityReader::DumpData() { return ZEVAResultCode::Success; }
