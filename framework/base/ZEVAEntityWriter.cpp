// The entity writer base: writes nothing of its own.
#include "ZEVAEntityWriter.h"

ZEVAEntityWriter::~ZEVAEntityWriter() = default;
ZEVAResult ZEVAEntityWriter::Write() { return ZEVAResultCode::Success; }
