// The binary header as the writer makes it.
#include "ZEVASTLHdrEntWriter.h"

#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLWrittenForm.h"

#include <array>
#include <cstring>

// Composes the header as one block in memory and hands it to the buffer in a single write. The
// text and the default colour are merely stored until Write, which reads the translation option
// and so decides whether marker and colour follow the text.
ZEVASTLHdrEntWriter::ZEVASTLHdrEntWriter(const ZEVABufferHandle& buffer) : ZEVASTLEntityWriter(buffer) {}

ZEVASTLHdrEntWriter::~ZEVASTLHdrEntWriter() = default;

ZEVAResult ZEVASTLHdrEntWriter::SetDefaultColor(const ZEVARGBColor& color) {
  defaultColor_ = color;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLHdrEntWriter::SetText(std::string_view text) {
  // Checked without the marker because the option is not read until Write, which repeats the check
  // with it.
  if (ZEVASTLFormat::HeaderTextProblem(text, false)) return ZEVAResultCode::Failure;
  text_ = std::string(text);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLHdrEntWriter::Write() {
  using namespace ZEVASTLFormat;
  using ZEVASTLWrittenForm::kHeaderText;
  // The identifying text takes 27 bytes, the marker 6 and the colour 4: 37 of the 80.
  static_assert(kHeaderText.size() + kColorMarkerLength + kColorBytes <= kHeaderSize);

  const ZEVABufferHandle buffer = GetBuffer();
  if (!buffer.IsValid()) return ZEVAResultCode::Success;

  const std::string_view text = text_ ? std::string_view(*text_) : kHeaderText;
  const bool withMarker = ZEVASTLOptionDoc::TranslateAttributes();
  if (ZEVASTLFormat::HeaderTextProblem(text, withMarker)) return ZEVAResultCode::Failure;
  std::array<uint8_t, kHeaderSize> header;
  // Filling first leaves blanks in every byte the copies below do not reach.
  header.fill(ZEVASTLWrittenForm::kHeaderFill);
  std::memcpy(header.data(), text.data(), text.size());
  if (withMarker) {
    // The marker directly follows the text: after the identifying one it starts at offset 27, the
    // colour at 33.
    uint8_t* marker = header.data() + text.size();
    std::memcpy(marker, kColorMarker, kColorMarkerLength);
    uint8_t* color = marker + kColorMarkerLength;
    if (defaultColor_.IsValid()) {
      int16_t red, green, blue, alpha;
      defaultColor_.GetRGBA(red, green, blue, alpha);
      color[0] = static_cast<uint8_t>(red);
      color[1] = static_cast<uint8_t>(green);
      color[2] = static_cast<uint8_t>(blue);
      color[3] = static_cast<uint8_t>(alpha);
    } else {
      std::memcpy(color, ZEVASTLWrittenForm::kFallbackColor, kColorBytes);
    }
  }
  return buffer->WriteBytes(header.data(), header.size());
}
