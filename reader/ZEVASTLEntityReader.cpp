// Base of the STL entity readers.
#include "ZEVASTLEntityReader.h"

// Passes the buffer handle to the base and adds no fields, so the default copy and destructor
// suffice.
ZEVASTLEntityReader::ZEVASTLEntityReader(const ZEVABufferHandle& buffer) : ZEVAEntityReader(buffer) {}

ZEVASTLEntityReader::ZEVASTLEntityReader(const ZEVASTLEntityReader& other) = default;

ZEVASTLEntityReader::~ZEVASTLEntityReader() = default;

// Success here leaves the buffer's position where it was.
ZEVAResult ZEVASTLEntityReader::Read() { return ZEVAResultCode::Success; }
