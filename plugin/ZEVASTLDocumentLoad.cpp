// The STL document: loading, into bodies of facets or into one facet buffer.
#include "ZEVASTLDocument.h"

#include "ZEVASTLDocumentGuard.h"

#include "ZEVAEvent.h"
#include "ZEVAFile.h"
#include "ZEVAFilePath.h"
#include "ZEVASTLDatSectionRdr.h"
#include "ZEVASTLFmtRdr.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVAScopeGuard.h"

#include <memory>
#include <string>

namespace {

constexpr char kHeaderSectionMessage[] = "Unable to read header section.\n";
constexpr char kDataSectionError[] = "Unable to read data section.\n";

// A read ends before it begins when there is no file, or when no stream is open and the file's
// path names nothing that could be read. A path that cannot be had lets the read go on: the
// format reader then has no buffer and detection fails.
bool FileIsMissing(const ZEVAFileHandle& file) {
  if (!file.IsValid()) return true;
  if (file->GetFilePointer()) return false;
  ZEVAFilePath path;
  if (file->GetFilePath(path).IsFailure()) return false;
  return !path.DoesFileExist();
}

// The header step of both reads of a binary file. A header that cannot be read leaves the
// document's colour format and default colour as they were, and the data section decodes no
// colour.
void ReadBinaryHeader(ZEVAReader& reader, ZEVASTLFmtRdr& formatReader, ZEVASTLColorFormat& colorFormat,
                      ZEVARGBColor& defaultColor) {
  const ZEVAResult header = reader.ReadHeaderSection();
  formatReader.ResetBufferToPosition(ZEVASTLFormat::kHeaderSize);
  if (header.IsFailure()) {
    ZEVAMessageEvent::Fire(kHeaderSectionMessage);
    return;
  }
  colorFormat = formatReader.GetColorFormat();
  formatReader.GetDefaultColor(defaultColor);
}

// The start of a binary read: a file too short for its header and count says so before the read
// fails on it, and header receives the header's bytes as this read sees them. Both come from the
// descriptor the read goes on with.
void StartBinaryRead(const ZEVAFileHandle& file, std::string& header) {
  const uint64_t size = file->GetSize();
  if (size < ZEVASTLFormat::kDataOffset) {
    const std::string text = "The file is " + std::to_string(size) + " bytes long, shorter than the " +
                             std::to_string(ZEVASTLFormat::kDataOffset) + " bytes of a binary header.\n";
    ZEVAErrorEvent::Fire(text.c_str());
  }
  if (size < ZEVASTLFormat::kHeaderSize) return;
  header.resize(ZEVASTLFormat::kHeaderSize);
  if (file->ReadAt(0, header.data(), header.size()) != header.size()) header.clear();
}

// The steps both reads begin with: detection, the buffer for the detected form and, for a binary
// file, the header. A failed detection ends the read. Every step reads through the one
// descriptor that detection opened, which the file keeps until the read closes it.
ZEVAResult PrepareRead(ZEVAReader& reader, ZEVASTLFmtRdr& formatReader, ZEVASTLFileFormat& fileFormat,
                       ZEVASTLByteAlignment& alignment, ZEVASTLColorFormat& colorFormat, ZEVARGBColor& defaultColor,
                       std::string& header) {
  header.clear();
  if (formatReader.DetermineFileType(fileFormat, alignment).IsFailure()) return ZEVAResultCode::Failure;
  formatReader.UpdateBuffer(fileFormat);
  if (fileFormat == ZEVASTLFileFormatBinary) {
    StartBinaryRead(formatReader.GetFileHandle(), header);
    ReadBinaryHeader(reader, formatReader, colorFormat, defaultColor);
  }
  return ZEVAResultCode::Success;
}

uint64_t FacetCount(const ZEVADynamicArray<ZEVASTLDatBody>& bodies) {
  uint64_t count = 0;
  for (const ZEVASTLDatBody* body : bodies)
    if (body) count += body->GetFacetCount();
  return count;
}

// Closes the file when the read ends, however it ends, unless the read dismisses it: a failed
// detection leaves the file as it is.
auto CloseAtEnd(const ZEVAFileHandle& file) noexcept {
  return ZEVAScopeGuard([&file]() noexcept { file->Close(); });
}

}  // namespace

void ZEVASTLDocument::StartRead() {
  ZEVAFormatReaderHandle formatReader(new ZEVASTLFmtRdr(GetFileHandle()));
  auto reader = std::make_unique<ZEVAReader>(formatReader);
  if (reader_) earlierReaders_.push_back(std::move(reader_));
  reader_ = std::move(reader);
  formatReader_ = static_cast<ZEVASTLFmtRdr*>(formatReader.Get());
  bufferColors_ = BufferColors::None;
}

ZEVAResult ZEVASTLDocument::ReadFacets() {
  lastReadComplete_ = false;
  lastReadText_ = false;
  lastReadFacets_ = 0;
  lastHeader_.clear();
  const ZEVAFileHandle file = GetFileHandle();
  if (FileIsMissing(file)) {
    if (file.IsValid()) file->Close();
    return ZEVAResultCode::FileNotFound;
  }
  ZEVAResult result;
  auto close = CloseAtEnd(file);
  StartRead();
  if (PrepareRead(*reader_, *formatReader_, fileFormat_, byteAlignment_, colorFormat_, defaultColor_, lastHeader_).IsFailure()) {
    close.Dismiss();
    return ZEVAResultCode::Failure;
  }
  const ZEVAResult data = reader_->ReadDataSection();
  if (data == ZEVAResultCode::Failure) ZEVAErrorEvent::Fire(kDataSectionError);
  if (data.IsFailure()) {
    result = ZEVAResultCode::Failure;
  } else {
    differentColor_ = formatReader_->AtLeastOneFacetHasDifferentColor();
    lastReadComplete_ = formatReader_->IsDataComplete();
    lastReadText_ = fileFormat_ == ZEVASTLFileFormatText;
    lastReadFacets_ = FacetCount(formatReader_->GetSolidBodies());
  }
  return result;
}

ZEVAResult ZEVASTLDocument::ReadFacetBuffer() {
  lastReadComplete_ = false;
  lastReadText_ = false;
  lastReadFacets_ = 0;
  bufferSolids_.clear();
  lastHeader_.clear();
  ZEVAFileHandle file = GetFileHandle();
  if (FileIsMissing(file)) {
    if (file.IsValid()) file->Close();
    return ZEVAResultCode::FileNotFound;
  }
  ZEVAResult result;
  // The read fills a triple of its own, which then becomes the current one; a buffer it replaces
  // stays with the document for whoever was handed it.
  uint8_t* data = bufferData_.get();
  uint64_t size = bufferSize_;
  uint64_t count = bufferCount_;
  // An array the read makes is owned here at once, so that nothing thrown before the document
  // takes it over can lose it.
  std::unique_ptr<uint8_t[]> fresh;
  const auto own = [&] {
    if (data != bufferData_.get() && data != fresh.get()) fresh.reset(data);
  };
  auto close = CloseAtEnd(file);
  earlierBuffers_.reserve(earlierBuffers_.size() + 1);
  StartRead();
  if (PrepareRead(*reader_, *formatReader_, fileFormat_, byteAlignment_, colorFormat_, defaultColor_, lastHeader_).IsFailure()) {
    close.Dismiss();
    return ZEVAResultCode::Failure;
  }
  formatReader_->PreprocessData();
  while (ZEVASectionReader* section = formatReader_->GetNextDataSection()) {
    // Every data section of an STL format reader is an STL data section reader.
    auto* dataSection = static_cast<ZEVASTLDatSectionRdr*>(section);
    dataSection->PreProcess(formatReader_);
    if (fileFormat_ == ZEVASTLFileFormatBinary) {
      result = dataSection->ReadBinaryBuffer(file, count, data, size);
      own();
      if (result.IsSuccess() && count > 0) {
        bufferColors_ = BufferColors::Pending;
        bufferTranslate_ = ZEVASTLOptionDoc::TranslateAttributes();
        bufferColorFormat_ = dataSection->GetColorFormat();
      }
    } else if (fileFormat_ == ZEVASTLFileFormatText) {
      result = dataSection->ReadTextBuffer(count, data, size);
      own();
    }
    dataSection->PostProcess();
    if (result.IsSuccess()) {
      bufferSolids_ = dataSection->TakeBufferSolids();
      lastReadComplete_ = dataSection->IsComplete();
    }
  }
  if (result.IsFailure() && fileFormat_ == ZEVASTLFileFormatBinary) {
    // A failed binary read delivers no buffer at all, never a count without data.
    data = nullptr;
    size = 0;
    count = 0;
  }
  if (data != bufferData_.get()) {
    // Room for it was reserved before the read, so keeping the earlier buffer cannot fail.
    if (bufferData_) earlierBuffers_.push_back(std::move(bufferData_));
    if (data) bufferData_ = std::move(fresh);
  }
  bufferSize_ = size;
  bufferCount_ = count;
  if (result.IsSuccess()) {
    lastReadText_ = fileFormat_ == ZEVASTLFileFormatText;
    lastReadFacets_ = count;
  } else {
    bufferSolids_.clear();
    lastReadComplete_ = false;
  }
  if (result == ZEVAResultCode::Failure) ZEVAErrorEvent::Fire(kDataSectionError);
  return result;
}

ZEVADynamicArray<ZEVASTLDatFacet>& ZEVASTLDocument::GetFacets() {
  // The list is handed out whatever the read found; a failed read shows only in its events.
  Guarded(ZEVASTLGuard::kReadFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    return IsReading() ? ReadFacets() : ZEVAResult(ZEVAResultCode::Success);
  });
  return facets_;
}

ZEVAResult ZEVASTLDocument::GetFacetBuffer(const uint8_t*& data, uint64_t& size, uint64_t& count) {
  if (!IsReading()) return ZEVAResultCode::Failure;
  return Guarded(ZEVASTLGuard::kReadFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    const ZEVAResult result = ReadFacetBuffer();
    if (result.IsSuccess()) {
      data = bufferData_.get();
      size = bufferSize_;
      count = bufferCount_;
    }
    return result;
  });
}

ZEVADynamicArray<ZEVASTLDatBody> ZEVASTLDocument::GetAllSolidBodies() {
  return Guarded(ZEVASTLGuard::kReadFailed, ZEVADynamicArray<ZEVASTLDatBody>(), [&] {
    ZEVAResult result;
    if (IsReading()) result = ReadFacets();
    ZEVADynamicArray<ZEVASTLDatBody> bodies;
    if (formatReader_ && result.IsSuccess()) bodies = formatReader_->GetSolidBodies();
    return bodies;
  });
}

ZEVAResult ZEVASTLDocument::PopulateEntities() {
  return Guarded(ZEVASTLGuard::kReadFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    if (!formatReader_) return ZEVAResult(ZEVAResultCode::Success);
    if (bufferColors_ == BufferColors::Pending) {
      // A pass over the whole buffer, so it waits until asked for.
      bufferDifferentColor_ = bufferTranslate_ && ZEVASTLDatSectionRdr::RecordsHaveDifferentColors(
                                                      bufferData_.get(), bufferCount_, bufferColorFormat_);
      bufferColors_ = BufferColors::Compared;
    }
    differentColor_ = bufferColors_ == BufferColors::Compared ? bufferDifferentColor_
                                                               : formatReader_->AtLeastOneFacetHasDifferentColor();
    return ZEVAResult(ZEVAResultCode::Success);
  });
}

ZEVAResult ZEVASTLDocument::GetFacetLines(const uint64_t* indices, uint64_t n, uint64_t* lines) {
  return Guarded(ZEVASTLGuard::kReadFailed, ZEVAResult(ZEVAResultCode::Failure), [&] {
    if (!IsReading() || !lastReadText_) return ZEVAResult(ZEVAResultCode::Failure);
    if (n > 0 && (!indices || !lines)) return ZEVAResult(ZEVAResultCode::Failure);
    for (uint64_t i = 0; i < n; ++i)
      if (indices[i] >= lastReadFacets_) return ZEVAResult(ZEVAResultCode::Failure);
    if (n == 0) return ZEVAResult(ZEVAResultCode::Success);
    const ZEVAFileHandle file = GetFileHandle();
    if (FileIsMissing(file)) {
      if (file.IsValid()) file->Close();
      return ZEVAResult(ZEVAResultCode::Failure);
    }
    auto close = CloseAtEnd(file);
    // A reader of its own: the current one, and what it handed out, stay as the last read left them.
    ZEVAFormatReaderHandle keep(new ZEVASTLFmtRdr(file));
    auto& formatReader = static_cast<ZEVASTLFmtRdr&>(*keep.Get());
    ZEVASTLFileFormat format = ZEVASTLFileFormatBinary;
    ZEVASTLByteAlignment alignment = ZEVASTLByteAlignmentDefault;
    if (formatReader.DetermineFileType(format, alignment).IsFailure() || format != ZEVASTLFileFormatText)
      return ZEVAResult(ZEVAResultCode::Failure);
    formatReader.UpdateBuffer(format);
    return formatReader.ReadTextFacetLines(indices, n, lines);
  });
}

std::string ZEVASTLDocument::GetLastReadHeader() const {
  return Guarded(ZEVASTLGuard::kReadFailed, std::string(), [&] { return lastHeader_; });
}
