// The base of the plug-in's entity writers.
#include "ZEVASTLEntityWriter.h"

// Passes the buffer handle on to the framework base and supplies a Write that succeeds without
// touching the buffer.
ZEVASTLEntityWriter::ZEVASTLEntityWriter(const ZEVABufferHandle& buffer) : ZEVAEntityWriter(buffer) {}

ZEVASTLEntityWriter::ZEVASTLEntityWriter(const ZEVASTLEntityWriter& other) = default;

ZEVASTLEntityWriter::~ZEVASTLEntityWriter() = default;

ZEVAResult ZEVASTLEntityWriter::Write() { return ZEVAResultCode::Success; }
