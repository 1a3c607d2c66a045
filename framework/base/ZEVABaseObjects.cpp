// Out-of-line members of the small framework classes: exceptions, reference counts, buffers'
// destructors, and the reader and writer bases.
#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVAEntityReader.h"
#include "ZEVAEntityWriter.h"
#include "ZEVAException.h"
#include "ZEVAFormatReader.h"
#include "ZEVAFormatWriter.h"
#include "ZEVAReader.h"
#include "ZEVAReferenceCount.h"
#include "ZEVASectionReader.h"
#include "ZEVASectionWriter.h"
#include "ZEVAWriter.h"

#include <new>

// Gives the framework's base classes their default behaviour and drives the reading and writing of
// a format. A reader or writer object starts a run over the header or data sections; the run
// rewinds the format's cursors, takes one section after another until a null comes back, and puts
// each through PreProcess, Read or Write, and PostProcess. A section in turn passes the work on to
// its entities. Results are folded together on the way up, and a ZEVAException or failed
// allocation becomes a Failure at the outermost call.
ZEVAException::ZEVAException(std::string message) : message_(std::move(message)) {}
ZEVAException::~ZEVAException() = default;
// The pointer is into message_, so it must not be used after the exception object is gone.
const char* ZEVAException::what() const noexcept { return message_.c_str(); }

ZEVAReferenceCount::~ZEVAReferenceCount() = default;

// Returns the count after the raise. Relaxed order is enough because a raise publishes no data;
// the ordering that destruction needs is in LowerReference.
uint32_t ZEVAReferenceCount::RaiseReference() noexcept {
  return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t ZEVAReferenceCount::LowerReference() noexcept {
  // Release makes this thread's writes to the object visible to whichever thread drops the last
  // reference, and acquire lets that thread see them before it deletes.
  const uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The object must come from new, and a caller that gets 0 back must not touch it again. The
  // count is returned from a local because the member is gone by then.
  if (left == 0) delete this;
  return left;
}

const char* ZEVAReferenceCount::GetName() const noexcept { return "ZEVAReferenceCount"; }

ZEVADefaultBinaryBuffer::~ZEVADefaultBinaryBuffer() = default;

ZEVAEntityReader::~ZEVAEntityReader() = default;
// Does nothing and succeeds, so an entity that keeps this version adds no failure to its section's
// result.
ZEVAResult ZEVAEntityReader::Read() { return ZEVAResultCode::Success; }
ZEVAResult ZEVAEntityReader::Proprocess() { return ZEVAResultCode::Success; }
int64_t ZEVAEntityReader::GetEntityId() const { return 0; }
int32_t ZEVAEntityReader::GetEntityType() const { return 0; }
bool ZEVAEntityReader::IsEntityRoot() const { return false; }
ZEVAResult ZEVAEntityReader::DumpData() { return ZEVAResultCode::Success; }

ZEVASectionReader::~ZEVASectionReader() = default;

// Hands out entities in list order, one a call, then null at every call after the last until
// PreProcess rewinds the cursor.
ZEVAEntityReader* ZEVASectionReader::GetNextKey() {
  return cursor_ < entities_.Count() ? entities_[cursor_++] : nullptr;
}

ZEVAResult ZEVASectionReader::PreProcess(ZEVAFormatReader*) {
  cursor_ = 0;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASectionReader::Read() {
  ZEVAResult result;
  // Walks the list itself and leaves cursor_ alone, so it covers every entity wherever GetNextKey
  // stands. Null entries are passed over, and a failed entity does not stop those after it.
  for (ZEVAEntityReader* entity : entities_)
    if (entity) result &= entity->Read();
  return result;
}

ZEVAResult ZEVASectionReader::PostProcess() { return ZEVAResultCode::Success; }

ZEVAFormatReader::~ZEVAFormatReader() = default;

ZEVASectionReader* ZEVAFormatReader::GetNextHeaderSection() {
  return headerCursor_ < headerSections_.Count() ? headerSections_[headerCursor_++] : nullptr;
}

ZEVASectionReader* ZEVAFormatReader::GetNextFileInfoSection() {
  return fileInfoCursor_ < fileInfoSections_.Count() ? fileInfoSections_[fileInfoCursor_++] : nullptr;
}

ZEVASectionReader* ZEVAFormatReader::GetNextDataSection() {
  return dataCursor_ < dataSections_.Count() ? dataSections_[dataCursor_++] : nullptr;
}

ZEVAResult ZEVAFormatReader::PreprocessData() {
  // All three cursors go back together, so a header run also rewinds the data sections, and the
  // other way round.
  headerCursor_ = fileInfoCursor_ = dataCursor_ = 0;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFormatReader::ReleaseEntityReaders() { return ZEVAResultCode::Success; }
ZEVAResult ZEVAFormatReader::Resolve() { return ZEVAResultCode::Success; }

ZEVAResult ZEVAFormatReader::ResetBufferToPosition(uint64_t position) {
  if (!buffer_.IsValid()) return ZEVAResultCode::Failure;
  return buffer_->SetPosition(position);
}

namespace {

// The boundary at which a failed read becomes a result.
template <class Step>
ZEVAResult Guarded(Step step) {
  // Other exception types pass through to the caller. A throw also leaves RunSections at once, so
  // the PostProcess of the section at work is not run.
  try {
    return step();
  } catch (const ZEVAException&) {
    return ZEVAResultCode::Failure;
  } catch (const std::bad_alloc&) {
    return ZEVAResultCode::Failure;
  }
}

template <class Format, class Next>
ZEVAResult RunSections(Format* format, Next next) {
  ZEVAResult result;
  format->PreprocessData();
  while (auto* section = (format->*next)()) {
    result &= section->PreProcess(format);
    // Kept apart from result because only a failed Read or Write ends the run; a failed PreProcess
    // is recorded, but the section is still worked on. The section's type picks the call at
    // compile time, Read where it has one, else Write.
    const ZEVAResult work = [&] {
      if constexpr (requires { section->Read(); }) return section->Read();
      else return section->Write();
    }();
    result &= work;
    // Runs even when the work failed. With three sections and a Read failing in the second, the
    // second still gets its PostProcess and the third is never fetched.
    result &= section->PostProcess();
    if (work.IsFailure()) break;
  }
  return result;
}

}  // namespace

ZEVAReader::~ZEVAReader() = default;

ZEVAResult ZEVAReader::ReadHeaderSection() {
  // Checked before the run, which uses the format through a plain pointer.
  if (!formatReader_.IsValid()) return ZEVAResultCode::Failure;
  return Guarded([&] { return RunSections(formatReader_.Get(), &ZEVAFormatReader::GetNextHeaderSection); });
}

ZEVAResult ZEVAReader::ReadDataSection() {
  if (!formatReader_.IsValid()) return ZEVAResultCode::Failure;
  return Guarded([&] { return RunSections(formatReader_.Get(), &ZEVAFormatReader::GetNextDataSection); });
}

ZEVAEntityWriter::~ZEVAEntityWriter() = default;
ZEVAResult ZEVAEntityWriter::Write() { return ZEVAResultCode::Success; }

ZEVASectionWriter::~ZEVASectionWriter() = default;

ZEVAEntityWriter* ZEVASectionWriter::GetNextKey() {
  return cursor_ < entities_.Count() ? entities_[cursor_++] : nullptr;
}

ZEVAResult ZEVASectionWriter::PreProcess(ZEVAFormatWriter*) {
  cursor_ = 0;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVASectionWriter::Write() {
  ZEVAResult result;
  for (ZEVAEntityWriter* entity : entities_)
    if (entity) result &= entity->Write();
  return result;
}

ZEVAResult ZEVASectionWriter::PostProcess() { return ZEVAResultCode::Success; }

ZEVAFormatWriter::~ZEVAFormatWriter() = default;

ZEVASectionWriter* ZEVAFormatWriter::GetNextHeaderSection() {
  return headerCursor_ < headerSections_.Count() ? headerSections_[headerCursor_++] : nullptr;
}

ZEVASectionWriter* ZEVAFormatWriter::GetNextFileInfoSection() {
  return fileInfoCursor_ < fileInfoSections_.Count() ? fileInfoSections_[fileInfoCursor_++] : nullptr;
}

ZEVASectionWriter* ZEVAFormatWriter::GetNextDataSection() {
  return dataCursor_ < dataSections_.Count() ? dataSections_[dataCursor_++] : nullptr;
}

ZEVAResult ZEVAFormatWriter::PreprocessData() {
  headerCursor_ = fileInfoCursor_ = dataCursor_ = 0;
  return ZEVAResultCode::Success;
}

ZEVAResult ZEVAFormatWriter::ReleaseEntityWriters() { return ZEVAResultCode::Success; }
ZEVAResult ZEVAFormatWriter::Resolve() { return ZEVAResultCode::Success; }

// The position has 32 bits here against 64 in the reader, so 4,294,967,295 is the highest it can
// name.
ZEVAResult ZEVAFormatWriter::ResetBufferToPosition(uint32_t position) {
  if (!buffer_.IsValid()) return ZEVAResultCode::Failure;
  return buffer_->SetPosition(position);
}

ZEVAWriter::~ZEVAWriter() = default;

ZEVAResult ZEVAWriter::WriteHeaderSection() {
  if (!formatWriter_.IsValid()) return ZEVAResultCode::Failure;
  return Guarded([&] { return RunSections(formatWriter_.Get(), &ZEVAFormatWriter::GetNextHeaderSection); });
}

ZEVAResult ZEVAWriter::WriteDataSection() {
  if (!formatWriter_.IsValid()) return ZEVAResultCode::Failure;
  return Guarded([&] { return RunSections(formatWriter_.Get(), &ZEVAFormatWriter::GetNextDataSection); });
}
