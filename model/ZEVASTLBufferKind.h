// The buffer that suits each form of STL file, for the reader and the writer alike.
#pragma once

#include "ZEVABuffer.h"
#include "ZEVAReferenceCount.h"
#include "ZEVASTLTypes.h"

namespace ZEVASTLBufferKind {

// A new buffer on the same file as from, at its position: a text buffer for
// ZEVASTLFileFormatText, a little-endian binary buffer for ZEVASTLFileFormatBinary. No buffer (an
// empty handle) for any other form, or when from is empty.
ZEVABufferHandle Make(const ZEVABufferHandle& from, ZEVASTLFileFormat format);

}  // namespace ZEVASTLBufferKind
