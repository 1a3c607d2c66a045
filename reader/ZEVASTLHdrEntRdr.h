// Scans the 80-byte header of a binary STL file for the default-colour marker.
#pragma once

#include "ZEVAEntityReader.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLExport.h"
#include "ZEVASTLTypes.h"

// Until Read has run, and whenever colour translation is off, the colour format is
// ZEVASTLColorFormatUndetermined and the default colour is not valid.
class ZEVASTL_API ZEVASTLHdrEntRdr : public ZEVAEntityReader {
 public:
  explicit ZEVASTLHdrEntRdr(const ZEVABufferHandle& buffer);
  ~ZEVASTLHdrEntRdr() override;

  // Reads the header from the buffer's position (the file's first byte). The first "COLOR="
  // (ASCII case ignored) whose letter C stands in the header gives ZEVASTLColorFormatRGB and the
  // four bytes after it as the default colour; a marker starting after offset 70 takes its last
  // bytes from the bytes after the header. Without a marker, a letter C or c anywhere in the
  // header gives ZEVASTLColorFormatBGR. 0; a file shorter than its header throws ZEVAException
  // from the buffer (the framework reader turns it into a failed header read); 0x1000001 only
  // without a buffer.
  ZEVAResult Read() override;

  ZEVASTLColorFormat GetColorFormat() const noexcept { return colorFormat_; }
  // color becomes the default colour, valid or not; 0.
  ZEVAResult GetDefaultColor(ZEVARGBColor& color) const noexcept {
    color = defaultColor_;
    return ZEVAResultCode::Success;
  }

 private:
  ZEVASTLColorFormat colorFormat_ = ZEVASTLColorFormatUndetermined;
  ZEVARGBColor defaultColor_;
};
