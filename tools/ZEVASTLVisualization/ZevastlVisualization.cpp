// The "Visualization" representation library the zevastl host uses: it reads a reading document
// into its facet buffer for the host and moves one document's facets into a writing document. The plug-in loads it from
// its own folder when a document is asked for that representation.
#include "ZevastlBridge.h"

#include "ZEVAEvent.h"
#include "ZEVAPageAdvice.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLFmtRdr.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLTypedHandle.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Counts the error events this thread fires while it exists: the document reports a failed read
// through them, while its list of bodies is merely empty. Other threads' reads are not this one's.
class ErrorCounter {
 public:
  ErrorCounter() : thread_(std::this_thread::get_id()), id_(ZEVAEventListeners::AddListener(&OnEvent, this)) {}
  ~ErrorCounter() { ZEVAEventListeners::RemoveListener(id_); }
  ErrorCounter(const ErrorCounter&) = delete;
  ErrorCounter& operator=(const ErrorCounter&) = delete;
  uint32_t Errors() const noexcept { return errors_.load(); }

 private:
  static void OnEvent(ZEVAEventKind kind, const char*, void* context) {
    auto* self = static_cast<ErrorCounter*>(context);
    if (kind == ZEVAEventKind::Error && std::this_thread::get_id() == self->thread_) ++self->errors_;
  }
  std::thread::id thread_;
  uint64_t id_;
  std::atomic<uint32_t> errors_{0};
};

bool IsBinaryFile(ZEVASTLDocument& document);

class ReadingRepresentation final : public ZevastlReadingRepresentation {
 public:
  using ZevastlReadingRepresentation::ZevastlReadingRepresentation;

  uint32_t ReadRecords(ZevastlFacetRecords& records) override {
    try {
      auto* document = static_cast<ZEVASTLDocument*>(GetDocument());
      const uint8_t* data = nullptr;
      uint64_t size = 0, count = 0;
      const ZEVAResult read = document->GetFacetBuffer(data, size, count);
      if (read.IsFailure()) return read.Code();
      records = ZevastlFacetRecords();
      records.data = data;
      records.count = count;
      records.binary = document->GetFileFormat() != ZEVASTLFileFormatText;
      records.colorFormat = document->GetColorFormat();
      ZEVARGBColor defaultColor;
      document->GetDefaultColor(defaultColor);
      if ((records.hasDefaultColor = defaultColor.IsValid()))
        records.defaultColor = {defaultColor.Red(), defaultColor.Green(), defaultColor.Blue(), defaultColor.Alpha()};
      records.complete = document->IsLastReadComplete();
      for (const ZEVASTLSolidRange& range : document->GetFacetBufferSolids())
        records.solids.push_back({range.name, range.first, range.count});
      // The header as the read saw it: opening the file again could find another file there.
      if (records.binary) records.header = document->GetLastReadHeader();
      return ZEVAResultCode::Success;
    } catch (const std::bad_alloc&) {
      return ZEVAResultCode::Failure;
    }
  }

  uint32_t FacetLines(const uint64_t* facets, uint64_t n, uint64_t* lines) override {
    auto* document = static_cast<ZEVASTLDocument*>(GetDocument());
    if (document->GetFileFormat() != ZEVASTLFileFormatText) return ZEVAResultCode::Failure;
    return document->GetFacetLines(facets, n, lines).Code();
  }

  bool ReadsBinary() override {
    try {
      return IsBinaryFile(*static_cast<ZEVASTLDocument*>(GetDocument()));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
};

// Rewrites the attribute words of buffer records so that a reader of the written file, which
// takes them in the writer's layout under its "COLOR=" header, finds the colours the source's
// reader found and no others: a word that held no colour becomes the writer's word for "no colour
// of its own", which such readers show in the default colour rather than black.
void ConvertAttributes(uint8_t* data, uint64_t count, ZEVASTLColorFormat sourceFormat) {
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* word = data + i * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset;
    const ZEVARGBColor color = ZEVASTLFormat::DecodeAttribute(ZEVASTLFormat::LoadLE16(word), sourceFormat);
    uint16_t converted = ZEVASTLFormat::kRed0Green5Blue10NoColor;
    if (color.IsValid()) converted = ZEVASTLFormat::ReencodeRed0Green5Blue10(color.Red(), color.Green(), color.Blue());
    ZEVASTLFormat::StoreLE16(word, converted);
  }
}

// The form the document's reads will find, by the reader's own detection.
bool IsBinaryFile(ZEVASTLDocument& document) {
  const ZEVAFileHandle file = document.GetFileHandle();
  if (!file.IsValid()) return false;
  ZEVASTLFileFormat format = ZEVASTLFileFormatText;
  ZEVASTLByteAlignment alignment = ZEVASTLByteAlignmentDefault;
  bool detected = false;
  {
    ZEVASTLFmtRdrHandle reader(new ZEVASTLFmtRdr(file));
    detected = reader->DetermineFileType(format, alignment).IsSuccess();
  }
  file->Close();
  return detected && format == ZEVASTLFileFormatBinary;
}

// The default colour records describe, invalid when they have none.
ZEVARGBColor DefaultColorOf(const ZevastlFacetRecords& records) {
  if (!records.hasDefaultColor) return ZEVARGBColor();
  const auto& c = records.defaultColor;
  return ZEVARGBColor(static_cast<uint16_t>(c[0]), static_cast<uint16_t>(c[1]), static_cast<uint16_t>(c[2]),
                      static_cast<uint16_t>(c[3]));
}

std::vector<ZEVASTLSolidRange> SolidsOf(const ZevastlFacetRecords& records) {
  std::vector<ZEVASTLSolidRange> solids;
  solids.reserve(records.solids.size());
  for (const ZevastlSolid& solid : records.solids) solids.push_back({solid.name, solid.first, solid.count});
  return solids;
}

class TransferRepresentation final : public ZevastlTransferRepresentation {
 public:
  using ZevastlTransferRepresentation::ZevastlTransferRepresentation;

  uint32_t TakeFrom(ZEVADocument* sourceDocument, const ZevastlTransferOptions& options) override {
    try {
      auto* target = static_cast<ZEVASTLDocument*>(GetDocument());
      auto* source = static_cast<ZEVASTLDocument*>(sourceDocument);
      if (!target || !source) return ZEVAResultCode::Failure;
      if (options.headerText && target->SetHeaderText(options.headerText).IsFailure()) return ZEVAResultCode::Failure;
      if (target->GetFileFormat() != ZEVASTLFileFormatText || options.edit) return TakeBuffer(*source, *target, options);
      // A text source keeps its doubles and its solids through facet objects; a binary source's
      // floats go as records, written as floats. A source whose form cannot be told takes the
      // first way, whose read then reports why.
      if (!IsBinaryFile(*source)) return TakeBodies(*source, *target, options.solidName);
      target->SetTextPrecision(ZEVASTLTextPrecisionFloat);
      return TakeBuffer(*source, *target, options);
    } catch (const std::bad_alloc&) {
      return ZEVAResultCode::Failure;
    }
  }

  uint32_t TakeRecords(ZEVADocument* sourceDocument, const ZevastlFacetRecords& records,
                       const ZevastlTransferOptions& options) override {
    try {
      auto* target = static_cast<ZEVASTLDocument*>(GetDocument());
      auto* source = static_cast<ZEVASTLDocument*>(sourceDocument);
      if (!target || !source) return ZEVAResultCode::Failure;
      if (options.headerText && target->SetHeaderText(options.headerText).IsFailure()) return ZEVAResultCode::Failure;
      const bool binaryTarget = target->GetFileFormat() != ZEVASTLFileFormatText;
      if (!binaryTarget && !records.binary && !options.edit) {
        target->SetTextPrecision(ZEVASTLTextPrecisionDouble);
        return TakeBodies(*source, *target, options.solidName);
      }
      if (!binaryTarget) target->SetTextPrecision(ZEVASTLTextPrecisionFloat);
      return Give(*target, records.data, records.count, !records.binary,
                  static_cast<ZEVASTLColorFormat>(records.colorFormat), DefaultColorOf(records), options,
                  SolidsOf(records));
    } catch (const std::bad_alloc&) {
      return ZEVAResultCode::Failure;
    }
  }

  uint32_t TakeHostRecords(const ZevastlFacetRecords& records, const ZevastlTransferOptions& options) override {
    try {
      auto* target = static_cast<ZEVASTLDocument*>(GetDocument());
      if (!target) return ZEVAResultCode::Failure;
      if (options.headerText && target->SetHeaderText(options.headerText).IsFailure()) return ZEVAResultCode::Failure;
      return Give(*target, records.data, records.count, !records.binary,
                  static_cast<ZEVASTLColorFormat>(records.colorFormat), DefaultColorOf(records), options,
                  SolidsOf(records));
    } catch (const std::bad_alloc&) {
      return ZEVAResultCode::Failure;
    }
  }

  uint64_t Facets() const override { return facets_; }

  bool WritesText() const override {
    const auto* target = static_cast<const ZEVASTLDocument*>(GetDocument());
    return target && target->GetFileFormat() == ZEVASTLFileFormatText;
  }

 private:
  // Text output carries no colour, so the bodies go over as they were read, names included; or,
  // when solidName is not null, their facets as one body of that name.
  uint32_t TakeBodies(ZEVASTLDocument& source, ZEVASTLDocument& target, const char* solidName) {
    ErrorCounter errors;
    const ZEVADynamicArray<ZEVASTLDatBody> bodies = source.GetAllSolidBodies();
    if (errors.Errors() > 0) return ZEVAResultCode::Failure;
    ZEVADynamicArray<ZEVASTLDatBody> copies;
    copies.Reserve(bodies.Count());
    try {
      if (solidName) {
        copies.Add(new ZEVASTLDatBody(ZEVAString::FromUtf8(solidName)));
        for (const ZEVASTLDatBody* body : bodies)
          for (size_t i = 0; body && i < body->GetFacetCount(); ++i)
            copies[0]->AddFacet(new ZEVASTLDatFacet(*body->GetFacet(i)));
      }
      for (const ZEVASTLDatBody* body : bodies)
        if (body && !solidName) copies.Add(new ZEVASTLDatBody(*body));
    } catch (...) {
      zevaArrayDeleteAll(copies);
      throw;
    }
    facets_ = 0;
    for (const ZEVASTLDatBody* body : copies) facets_ += body->GetFacetCount();
    target.AddSolidBodies(copies);
    return ZEVAResultCode::Success;
  }

  // The records go as they stand; only attribute words that the written header would make mean
  // something else are rewritten, and only when it announces colours.
  uint32_t TakeBuffer(ZEVASTLDocument& source, ZEVASTLDocument& target, const ZevastlTransferOptions& options) {
    const uint8_t* data = nullptr;
    uint64_t size = 0, count = 0;
    const ZEVAResult read = source.GetFacetBuffer(data, size, count);
    if (read.IsFailure()) return read.Code();
    const bool binaryTarget = target.GetFileFormat() != ZEVASTLFileFormatText;
    if (!binaryTarget && source.GetFileFormat() == ZEVASTLFileFormatText && !options.edit) {
      // A text output takes records only from a file that looked binary; one that another
      // process renamed over the path since then is text after all, whose doubles and solid
      // names the records would lose.
      target.SetTextPrecision(ZEVASTLTextPrecisionDouble);
      return TakeBodies(source, target, options.solidName);
    }
    ZEVARGBColor defaultColor;
    source.GetDefaultColor(defaultColor);
    const bool textSource = source.GetFileFormat() == ZEVASTLFileFormatText;
    return Give(target, data, count, textSource, source.GetColorFormat(), defaultColor, options,
                textSource ? source.GetFacetBufferSolids() : std::vector<ZEVASTLSolidRange>{});
  }

  // A copy of count records for the target's buffer, its attribute words made to mean under the
  // written header what they meant in the source (textSource: a text file, without colours).
  // textSolids: the solids of a text source, which a text output keeps by name.
  uint32_t Give(ZEVASTLDocument& target, const uint8_t* data, uint64_t count, bool textSource,
                ZEVASTLColorFormat format, const ZEVARGBColor& defaultColor, const ZevastlTransferOptions& options,
                std::vector<ZEVASTLSolidRange> textSolids) {
    const bool binaryTarget = target.GetFileFormat() != ZEVASTLFileFormatText;
    const uint64_t bytes = count * ZEVASTLFormat::kRecordSize;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes ? bytes : 1]);
    // On some machines a fresh 4 KiB page costs microseconds to fault in, and a copy of a 100 MB
    // buffer would spend most of its time there.
    ZEVAAdviseLargePages(copy.get(), bytes);
    if (bytes) std::memcpy(copy.get(), data, bytes);
    if (options.translateColors && binaryTarget) {
      if (textSource) {
        // A text file has no colours: every facet takes the default colour.
        ConvertAttributes(copy.get(), count, ZEVASTLColorFormatUndetermined);
      } else {
        if (format != ZEVASTLColorFormatRGB) ConvertAttributes(copy.get(), count, format);
        if (defaultColor.IsValid()) target.SetDefaultColor(defaultColor);
      }
    } else if (options.uncolored && binaryTarget) {
      // Words that held no colour go out as the word every reader takes for none.
      for (uint64_t i = 0; i < count; ++i)
        ZEVASTLFormat::StoreLE16(copy.get() + i * ZEVASTLFormat::kRecordSize + ZEVASTLFormat::kAttributeOffset, 0);
    }
    if (options.edit) options.edit(copy.get(), count, options.editContext);
    if (!binaryTarget) {
      // Records hold floats, written as floats; a text source's solids keep their names.
      target.SetTextPrecision(ZEVASTLTextPrecisionFloat);
      std::vector<ZEVASTLSolidRange> solids;
      if (options.solidName)
        solids.push_back({options.solidName, 0, count});
      else if (textSource)
        solids = std::move(textSolids);
      if (!solids.empty() && target.SetFacetBufferSolids(solids).IsFailure()) return ZEVAResultCode::Failure;
    }
    if (target.SetFacetBuffer(copy.get(), bytes, count).IsFailure()) return ZEVAResultCode::Failure;
    copy.release();
    facets_ = count;
    return ZEVAResultCode::Success;
  }

  uint64_t facets_ = 0;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t ZEVACreateSTLVisualizationExporter(
    ZEVADocument* document, ZEVAExportRepresentation** representation) {
  if (!representation) return ZEVAResultCode::InvalidArgument;
  *representation = nullptr;
  if (!document || !document->IsReading()) return ZEVAResultCode::Failure;
  *representation = new (std::nothrow) ReadingRepresentation(document);
  return *representation ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}

__attribute__((visibility("default"))) uint32_t ZEVACreateSTLVisualizationImporter(
    ZEVADocument* document, ZEVAImportRepresentation** representation) {
  if (!representation) return ZEVAResultCode::InvalidArgument;
  *representation = nullptr;
  if (!document || !document->IsWriting()) return ZEVAResultCode::Failure;
  *representation = new (std::nothrow) TransferRepresentation(document);
  return *representation ? ZEVAResultCode::Success : ZEVAResultCode::Failure;
}
}
