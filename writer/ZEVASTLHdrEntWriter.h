// Writes the 80-byte header of a binary file, with the default colour after its marker.
#pragma once

#include "ZEVARGBColor.h"
#include "ZEVASTLEntityWriter.h"
#include "ZEVASTLExport.h"

#include <optional>
#include <string>
#include <string_view>

// The header is the identifying text, then, when colour translation is on, the colour marker and
// the default colour's red, green, blue and alpha bytes (a fixed fallback colour when the default
// colour is not valid), then blanks. Nothing is flushed here: the data section's flush takes the
// header to the file together with the rest.
class ZEVASTL_API ZEVASTLHdrEntWriter : public ZEVASTLEntityWriter {
 public:
  explicit ZEVASTLHdrEntWriter(const ZEVABufferHandle& buffer);
  ~ZEVASTLHdrEntWriter() override;

  // Keeps a copy of the colour, valid or not; validity is looked at only when writing.
  ZEVAResult SetDefaultColor(const ZEVARGBColor& color);
  const ZEVARGBColor& GetDefaultColor() const noexcept { return defaultColor_; }
  // The header's text in place of the identifying one: 0x1000001 and no change when
  // ZEVASTLFormat::HeaderTextProblem finds one for it without the colour marker. A write that
  // adds the marker fails when the text leaves it no room.
  ZEVAResult SetText(std::string_view text);

  // Writes the header; the buffer's write state is the result (success without a buffer).
  ZEVAResult Write() override;

 private:
  ZEVARGBColor defaultColor_;
  std::optional<std::string> text_;
};
