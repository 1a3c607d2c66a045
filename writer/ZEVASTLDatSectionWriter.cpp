// The data section: binary count and records, or the text solid.
#include "ZEVASTLDatSectionWriter.h"

#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAEvent.h"
#include "ZEVASTLFacetWriter.h"
#include "ZEVASTLFormat.h"
#include "ZEVAParallel.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLParallelSplit.h"
#include "ZEVASTLWrittenForm.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char kTextHasNoColorWarning[] = "File save mode is Text. Attributes will not get translated.";
constexpr char kSolidsDoNotCover[] = "The solids do not cover the facets to write in order.\n";

// A name goes on one line: each line end in it becomes one blank, so that a reader finds the
// same solids again.
std::string OneLineName(const std::string& name) {
  std::string line;
  line.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\r') {
      if (i + 1 < name.size() && name[i + 1] == '\n') ++i;
      line += ' ';
    } else if (name[i] == '\n') {
      line += ' ';
    } else {
      line += name[i];
    }
  }
  return line;
}

// "solid NAME\n", or "solid\n" for an empty name; the same for the end keyword.
std::string KeywordLine(std::string_view keyword, const std::string& name) {
  std::string line(keyword);
  if (!name.empty()) {
    line += ' ';
    line += name;
  }
  line += '\n';
  return line;
}

// Each range starts where the one before ended, and the last ends at the last item.
bool CoverInOrder(const std::vector<ZEVASTLSolidRange>& solids, uint64_t items) {
  uint64_t next = 0;
  for (const ZEVASTLSolidRange& solid : solids) {
    if (solid.first != next || solid.count > items - next) return false;
    next += solid.count;
  }
  return next == items;
}

// About the bytes of one text facet in a file, for the size a write from facets will have: it
// knows its facets, not its bytes, until it has written them.
constexpr uint64_t kTextFacetBytes = 200;

// The count facets at facets, each rendered by render(facet, out) (the bytes put at out, which
// has room bytes), in chunks of about a range's bytes on threads threads, and written to buffer
// in order. A round renders a few chunks per thread into memory of its own and writes them
// before the next begins, so that the memory stays a few ranges whatever the file's size. The
// bytes are those of the facets written one by one; the first failure ends the write after its
// round, with the buffer's result.
template <class Render>
ZEVAResult WriteRendered(ZEVABuffer& buffer, ZEVASTLDatFacet* const* facets, uint64_t count, size_t room,
                         unsigned threads, const Render& render) {
  const uint64_t chunkItems = ZEVASTLParallelSplit::RangeItems(room);
  const uint64_t roundChunks = uint64_t{2} * ZEVAThreadsFor(threads, count / chunkItems + 1);
  const uint64_t roundItems = roundChunks * chunkItems;
  std::vector<std::unique_ptr<char[]>> chunks(static_cast<size_t>(std::min(roundChunks, count / chunkItems + 1)));
  std::vector<size_t> used(chunks.size());
  ZEVAResult result;
  for (uint64_t done = 0; done < count && result.IsSuccess(); done += roundItems) {
    const uint64_t items = std::min(roundItems, count - done);
    ZEVAParallelChunks(items, chunkItems, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
      std::unique_ptr<char[]>& memory = chunks[static_cast<size_t>(chunk)];
      if (!memory) memory.reset(new char[static_cast<size_t>(chunkItems) * room]);
      char* out = memory.get();
      for (uint64_t i = begin; i < end; ++i) out += render(facets[done + i], out);
      used[static_cast<size_t>(chunk)] = static_cast<size_t>(out - memory.get());
    });
    const uint64_t inRound = items / chunkItems + (items % chunkItems != 0);
    for (size_t chunk = 0; chunk < inRound && result.IsSuccess(); ++chunk)
      result &= buffer.WriteBytes(chunks[chunk].get(), used[chunk]);
  }
  return result;
}

}  // namespace

ZEVASTLDatSectionWriter::ZEVASTLDatSectionWriter(const ZEVABufferHandle& buffer, ZEVASTLFileFormat saveMode)
    : ZEVASectionWriter(buffer), saveMode_(saveMode) {}

ZEVASTLDatSectionWriter::ZEVASTLDatSectionWriter(const ZEVASTLDatSectionWriter& other)
    : ZEVASectionWriter(other),
      saveMode_(other.saveMode_),
      facets_(zevaArrayCopy(other.facets_)),
      colorFormat_(other.colorFormat_),
      bufferData_(other.bufferData_),
      bufferSize_(other.bufferSize_),
      bufferCount_(other.bufferCount_),
      solids_(other.solids_),
      precision_(other.precision_) {}

ZEVASTLDatSectionWriter::~ZEVASTLDatSectionWriter() {
  bufferData_ = nullptr;
  zevaArrayFree(facets_);
}

ZEVAResult ZEVASTLDatSectionWriter::SetFacets(ZEVADynamicArray<ZEVASTLDatFacet> facets) {
  facets_ = std::move(facets);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLDatSectionWriter::SetFacetBuffer(const uint8_t* data, uint64_t size, uint64_t count) {
  bufferData_ = data;
  bufferSize_ = size;
  bufferCount_ = count;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLDatSectionWriter::SetSaveMode(ZEVASTLFileFormat saveMode) {
  saveMode_ = saveMode;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLDatSectionWriter::SetSolids(std::vector<ZEVASTLSolidRange> solids) {
  solids_ = std::move(solids);
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLDatSectionWriter::SetTextPrecision(ZEVASTLTextPrecision precision) {
  precision_ = precision;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASTLDatSectionWriter::SetColorFormat(ZEVASTLColorFormat colorFormat) {
  colorFormat_ = colorFormat;
  return ZEVAResultCode::Success;
}

uint64_t ZEVASTLDatSectionWriter::BufferRecords() const noexcept {
  return std::min(bufferCount_, bufferSize_ / ZEVASTLFormat::kRecordSize);
}

ZEVAResult ZEVASTLDatSectionWriter::Write() {
  if (saveMode_ != ZEVASTLFileFormatText) return WriteBinaryFile();
  if (ZEVASTLOptionDoc::TranslateAttributes()) ZEVAWarningEvent::Fire(kTextHasNoColorWarning);
  // Numbers are written independently of the process locale, which is therefore left alone.
  return WriteTextFile();
}

ZEVAResult ZEVASTLDatSectionWriter::WriteBinaryFile() {
  const ZEVABufferHandle buffer = GetBuffer();
  const bool fromBuffer = bufferData_ != nullptr;
  uint64_t records = 0;
  if (fromBuffer) {
    records = BufferRecords();
  } else {
    for (ZEVASTLDatFacet* facet : facets_)
      if (facet) ++records;
  }
  if (records > std::numeric_limits<uint32_t>::max()) return ZEVAResultCode::Failure;

  ZEVAResult result;
  if (buffer.IsValid()) {
    uint8_t count[ZEVASTLFormat::kCountSize];
    ZEVASTLFormat::StoreLE32(count, static_cast<uint32_t>(records));
    result &= buffer->WriteBytes(count, sizeof count);
  }
  ZEVASTLFacetWriter facetWriter(buffer);
  if (fromBuffer) {
    result &= facetWriter.WriteBinaryFacetBuffer(bufferData_, records * ZEVASTLFormat::kRecordSize);
  } else {
    // One option value for the whole file, the same one its header was written with.
    const bool translate = ZEVASTLOptionDoc::TranslateAttributes();
    // Always on this thread: records cost a few stores each, and the write is bound by the
    // kernel's copy of the bytes, which chunks rendered on threads only delay (bench/ measured
    // 2 M facets 34 ms on one thread, 39 to 44 ms on two to eight).
    for (ZEVASTLDatFacet* facet : facets_) {
      if (result.IsFailure()) break;
      result &= facetWriter.WriteBinaryFacet(facet, translate);
    }
  }
  if (buffer.IsValid()) result &= buffer->FlushBuffer();
  return result;
}

ZEVAResult ZEVASTLDatSectionWriter::WriteTextFile() {
  const ZEVABufferHandle buffer = GetBuffer();
  ZEVASTLFacetWriter facetWriter(buffer);
  facetWriter.SetTextPrecision(precision_);
  if (!solids_.empty()) return WriteNamedSolids(facetWriter);

  ZEVAResult result;
  if (buffer.IsValid()) result &= buffer->WriteAsciiString(ZEVASTLWrittenForm::kSolidLine);
  if (bufferData_) {
    result &= facetWriter.WriteTextFacetBuffer(bufferData_, BufferRecords());
  } else {
    result &= WriteTextFacets(facetWriter, 0, facets_.Count(), result);
  }
  if (buffer.IsValid()) {
    result &= buffer->WriteAsciiString(ZEVASTLFormat::kEndSolid);
    result &= buffer->FlushBuffer();
  }
  return result;
}

ZEVAResult ZEVASTLDatSectionWriter::WriteNamedSolids(ZEVASTLFacetWriter& facetWriter) {
  const ZEVABufferHandle buffer = GetBuffer();
  const uint64_t items = bufferData_ ? BufferRecords() : facets_.Count();
  if (!CoverInOrder(solids_, items)) {
    ZEVAErrorEvent::Fire(kSolidsDoNotCover);
    return ZEVAResultCode::Failure;
  }
  ZEVAResult result;
  for (const ZEVASTLSolidRange& solid : solids_) {
    if (result.IsFailure()) break;
    const std::string name = OneLineName(solid.name);
    if (buffer.IsValid()) result &= buffer->WriteAsciiString(KeywordLine(ZEVASTLFormat::kSolid, name));
    if (bufferData_) {
      result &= facetWriter.WriteTextFacetBuffer(bufferData_ + solid.first * ZEVASTLFormat::kRecordSize, solid.count);
    } else {
      result &= WriteTextFacets(facetWriter, solid.first, solid.count, result);
    }
    if (buffer.IsValid()) result &= buffer->WriteAsciiString(KeywordLine(ZEVASTLFormat::kEndSolid, name));
  }
  if (buffer.IsValid()) result &= buffer->FlushBuffer();
  return result;
}

ZEVAResult ZEVASTLDatSectionWriter::WriteTextFacets(ZEVASTLFacetWriter& facetWriter, uint64_t first, uint64_t count,
                                                    ZEVAResult result) {
  const ZEVABufferHandle buffer = GetBuffer();
  const unsigned threads = ZEVASTLParallelSplit::Threads(count * kTextFacetBytes);
  if (threads != 1 && buffer.IsValid() && result.IsSuccess() &&
      dynamic_cast<ZEVADefaultTxtBuffer*>(buffer.Get()) != nullptr) {
    const ZEVASTLTextPrecision precision = facetWriter.GetTextPrecision();
    return WriteRendered(*buffer.Get(), facets_.begin() + first, count, ZEVASTLFacetWriter::TextFacetRoom(), threads,
                         [precision](const ZEVASTLDatFacet* facet, char* out) {
                           return ZEVASTLFacetWriter::RenderTextFacet(facet, precision, out);
                         });
  }
  for (uint64_t i = first; i < first + count && result.IsSuccess(); ++i)
    result &= facetWriter.WriteTextFacet(facets_[i]);
  return result;
}
