// The buffer kind of each form of STL file.
#include "ZEVASTLBufferKind.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"

namespace ZEVASTLBufferKind {

// Picks the buffer class by format and constructs it from the dereferenced source, hence the
// validity test first.
ZEVABufferHandle Make(const ZEVABufferHandle& from, ZEVASTLFileFormat format) {
  if (!from.IsValid()) return {};
  if (format == ZEVASTLFileFormatText) return ZEVABufferHandle(new ZEVADefaultTxtBuffer(*from.Get()));
  if (format != ZEVASTLFileFormatBinary) return {};
  auto* binary = new ZEVADefaultBinaryBuffer(*from.Get());
  // The handle takes the buffer before the next call, so a throw there cannot leak it.
  ZEVABufferHandle made(binary);
  binary->SetEndianness(ZEVAEndianLittle);
  return made;
}

}  // namespace ZEVASTLBufferKind
