// The colour header of a binary STL file.
#include "ZEVASTLHdrEntRdr.h"

#include "ZEVABuffer.h"
#include "ZEVAPlatform.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"

namespace {

using namespace ZEVASTLFormat;

// Up to count bytes, fewer only where the file ends: a letter C in the last bytes of a short
// file is not a marker, and finding that out must not read past the end.
size_t ReadAvailable(ZEVABuffer& buffer, char* out, size_t count) {
  size_t got = 0;
  while (got < count && buffer.PeekChar() >= 0) out[got++] = buffer.ReadChar();
  return got;
}

}  // namespace

ZEVASTLHdrEntRdr::ZEVASTLHdrEntRdr(const ZEVABufferHandle& buffer) : ZEVAEntityReader(buffer) {}

ZEVASTLHdrEntRdr::~ZEVASTLHdrEntRdr() = default;

ZEVAResult ZEVASTLHdrEntRdr::Read() {
  const ZEVABufferHandle handle = GetBuffer();
  ZEVABuffer* buffer = handle.Get();
  if (!buffer) return ZEVAResultCode::Failure;
  const bool translate = ZEVASTLOptionDoc::TranslateAttributes();
  constexpr size_t kAfterLetter = kColorMarkerLength - 1;
  for (size_t i = 0; i < kHeaderSize; ++i) {
    const char c = buffer->ReadChar();
    if (!translate || (c != 'C' && c != 'c')) continue;
    char rest[kAfterLetter + 1];
    const size_t got = ReadAvailable(*buffer, rest, kAfterLetter);
    rest[got] = '\0';
    if (got == kAfterLetter && _stricmp(rest, kColorMarker + 1) == 0) {
      const int32_t red = buffer->ReadSingleByteAsInt();
      const int32_t green = buffer->ReadSingleByteAsInt();
      const int32_t blue = buffer->ReadSingleByteAsInt();
      const int32_t alpha = buffer->ReadSingleByteAsInt();
      defaultColor_.SetRGBA(static_cast<uint16_t>(red), static_cast<uint16_t>(green), static_cast<uint16_t>(blue),
                            static_cast<uint16_t>(alpha));
      colorFormat_ = ZEVASTLColorFormatRGB;
      if (i <= kLastInsideMarkerOffset) buffer->Skip(kLastInsideMarkerOffset - i);
      return ZEVAResultCode::Success;
    }
    // The next position is the byte right after this letter.
    for (size_t k = 0; k < got; ++k) buffer->BackUpOneChar();
    colorFormat_ = ZEVASTLColorFormatBGR;
  }
  return ZEVAResultCode::Success;
}
