// The base of the plug-in's entity writers: a framework entity writer on the file's buffer.
#pragma once

#include "ZEVAEntityWriter.h"
#include "ZEVASTLExport.h"

// Holds the buffer handle it was made with (copies share the buffer) and writes nothing by
// itself; the writers derived from it write through their own operations.
class ZEVASTL_API ZEVASTLEntityWriter : public ZEVAEntityWriter {
 public:
  explicit ZEVASTLEntityWriter(const ZEVABufferHandle& buffer);
  ZEVASTLEntityWriter(const ZEVASTLEntityWriter& other);
  ~ZEVASTLEntityWriter() override;

  // Writes nothing; success.
  ZEVAResult Write() override;
};
