// Base of the STL entity readers: an entity reader over a section's buffer.
#pragma once

#include "ZEVABuffer.h"
#include "ZEVAEntityReader.h"
#include "ZEVASTLExport.h"

// The buffer handle given at construction keeps the buffer alive as long as the reader; a copy
// reads through the same buffer. Read itself reads nothing: the derived readers have their own
// operations, which the section readers call.
class ZEVASTL_API ZEVASTLEntityReader : public ZEVAEntityReader {
 public:
  explicit ZEVASTLEntityReader(const ZEVABufferHandle& buffer);
  ZEVASTLEntityReader(const ZEVASTLEntityReader& other);
  ~ZEVASTLEntityReader() override;

  // Nothing is read; 0.
  ZEVAResult Read() override;
};
