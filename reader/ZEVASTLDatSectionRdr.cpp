// The data section of an STL file, in file mode (bodies of facets) and buffer mode (records).
#include "ZEVASTLDatSectionRdr.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAEvent.h"
#include "ZEVAException.h"
#include "ZEVAPageAdvice.h"
#include "ZEVAParallel.h"
#include "ZEVASTLFacetReader.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLParallelSplit.h"
#include "ZEVASTLReadNoThrow.h"
#include "ZEVASTLTextGrammar.h"
#include "ZEVASTLTextPosition.h"
#include "ZEVAScopeGuard.h"
#include "ZEVAString.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace ZEVASTLFormat;

namespace {

// The colour a binary read compares: the facet's own, or the default colour when it has none.
ZEVARGBColor ColorOf(const ZEVASTLDatFacet& facet) noexcept {
  ZEVARGBColor color;
  facet.GetColor(color);
  return color;
}

// The records of a binary file into facets, in ranges on several threads: each range reads its
// bytes through file (the descriptor of the whole read) and makes its facets on its own thread,
// from that thread's slabs, into its own slots of facets, so that they stand in file order
// whatever ran when. Facets made before a failure are deleted; a range the file no longer holds throws
// ZEVAException, as the sequential read's buffer does at the end of the data. different becomes
// whether some facet's colour differs from the first one's, compared range by range.
void ReadBinaryRanges(const ZEVAFileHandle& file, uint64_t records, ZEVASTLColorFormat format, unsigned threads,
                      std::vector<ZEVASTLDatFacet*>& facets, bool& different) {
  // Taken here: the threads of the ranges do not see the document's own setting.
  const bool translate = ZEVASTLOptionDoc::TranslateAttributes();
  const uint64_t rangeRecords = ZEVASTLParallelSplit::RangeItems(kRecordSize);
  const uint64_t ranges = records / rangeRecords + (records % rangeRecords != 0);
  facets.assign(static_cast<size_t>(records), nullptr);
  auto release = ZEVAScopeGuard([&]() noexcept {
    for (ZEVASTLDatFacet* facet : facets) delete facet;
    facets.clear();
  });
  // Per range: whether all its facets have its first one's colour, and that colour.
  std::vector<char> uniform(static_cast<size_t>(ranges), 1);
  std::vector<ZEVARGBColor> firsts(static_cast<size_t>(ranges));
  ZEVAParallelChunks(records, rangeRecords, threads, [&](uint64_t range, uint64_t begin, uint64_t end) {
    const size_t bytes = static_cast<size_t>((end - begin) * kRecordSize);
    std::unique_ptr<uint8_t[]> data(new uint8_t[bytes]);
    const uint64_t offset = kDataOffset + begin * kRecordSize;
    const size_t got = file->ReadAt(offset, data.get(), bytes);
    if (got != bytes) throw ZEVAException("Unexpected end of data at byte " + std::to_string(offset + got));
    for (uint64_t i = begin; i < end; ++i)
      facets[static_cast<size_t>(i)] = ZEVASTLFacetReader::MakeBinaryFacet(data.get() + (i - begin) * kRecordSize,
                                                                           format, translate);
    const ZEVARGBColor first = ColorOf(*facets[static_cast<size_t>(begin)]);
    firsts[static_cast<size_t>(range)] = first;
    for (uint64_t i = begin + 1; i < end; ++i) {
      if (ColorOf(*facets[static_cast<size_t>(i)]) != first) {
        uniform[static_cast<size_t>(range)] = 0;
        break;
      }
    }
  });
  different = false;
  for (size_t range = 0; range < uniform.size() && !different; ++range)
    different = !uniform[range] || firsts[range] != firsts[0];
  release.Dismiss();
}

}  // namespace

ZEVASTLDatSectionRdr::ZEVASTLDatSectionRdr(const ZEVABufferHandle& buffer, ZEVASTLFileFormat format)
    : ZEVASectionReader(buffer), fileFormat_(format) {}

ZEVASTLDatSectionRdr::ZEVASTLDatSectionRdr(const ZEVASTLDatSectionRdr& other)
    : ZEVASectionReader(other),
      fileFormat_(other.fileFormat_),
      colorFormat_(other.colorFormat_),
      differentColor_(other.differentColor_),
      solids_(other.solids_),
      complete_(other.complete_) {
  try {
    bodies_.Reserve(other.bodies_.Count());
    for (const ZEVASTLDatBody* body : other.bodies_) {
      if (!body) continue;
      auto copy = std::make_unique<ZEVASTLDatBody>(*body);
      bodies_.Add(copy.get());
      copy.release();
    }
  } catch (...) {
    DestroyBodies();
    throw;
  }
}

ZEVASTLDatSectionRdr::~ZEVASTLDatSectionRdr() { DestroyBodies(); }

void ZEVASTLDatSectionRdr::DestroyBodies() noexcept { zevaArrayDeleteAll(bodies_); }

ZEVAResult ZEVASTLDatSectionRdr::Read() {
  return fileFormat_ == ZEVASTLFileFormatText ? ReadTextFile() : ReadBinaryFile();
}

ZEVAResult ZEVASTLDatSectionRdr::ReadBinaryFile() {
  const ZEVABufferHandle handle = GetBuffer();
  auto* binary = dynamic_cast<ZEVADefaultBinaryBuffer*>(handle.Get());
  if (!binary) return ZEVAResultCode::Failure;
  const uint32_t count = binary->ReadULngInt();
  uint64_t records = 0;
  if (!RecordsToRead(count, binary->GetFileSize(), records)) return ZEVAResultCode::Failure;

  auto body = std::make_unique<ZEVASTLDatBody>(ZEVAString());
  body->ReserveFacets(static_cast<size_t>(records));
  const unsigned threads = ZEVASTLParallelSplit::Threads(binary->GetFileSize());
  if (threads != 1 && records > 1) {
    std::vector<ZEVASTLDatFacet*> facets;
    bool different = false;
    ReadBinaryRanges(binary->GetFile(), records, colorFormat_, threads, facets, different);
    // Room for every facet was reserved, so the body takes them without a throw in between.
    for (ZEVASTLDatFacet* facet : facets) body->AddFacet(facet);
    bodies_.Add(body.get());
    body.release();
    differentColor_ = different;
    return ZEVAResultCode::Success;
  }
  ZEVASTLFacetReader reader(handle);
  ZEVARGBColor first;
  bool different = false;
  ZEVAResult result;
  for (uint64_t i = 0; i < records; ++i) {
    ZEVASTLDatFacet* read = nullptr;
    result &= reader.ReadBinaryFacet(read, colorFormat_);
    std::unique_ptr<ZEVASTLDatFacet> facet(read);
    if (result.IsFailure() || !facet) continue;
    if (i == 0) {
      facet->GetColor(first);
    } else if (!different) {
      ZEVARGBColor color;
      facet->GetColor(color);
      different = color != first;
    }
    body->AddFacet(facet.get());
    facet.release();
  }
  bodies_.Add(body.get());
  body.release();
  differentColor_ = different;
  return result;
}

ZEVAResult ZEVASTLDatSectionRdr::ReadTextFile() {
  const ZEVABufferHandle handle = GetBuffer();
  auto* text = dynamic_cast<ZEVADefaultTxtBuffer*>(handle.Get());
  if (!text) return ZEVAResultCode::Failure;
  return ZEVASTLTextGrammar::ReadBodies(handle, *text, ZEVASTLOptionDoc::StringentFormatCheck(), complete_, bodies_);
}

bool ZEVASTLDatSectionRdr::RecordsToRead(uint32_t count, uint64_t size, uint64_t& records) {
  const uint64_t room = BinaryRecordRoom(size);
  records = std::min<uint64_t>(count, room);
  if (room < count) {
    // A count that the file cannot hold is not believed: nothing is made for the records that
    // are not there.
    complete_ = false;
    const std::string text = "The header announces " + std::to_string(count) + " facets, but the file holds room for " +
                             std::to_string(room) + ".\n";
    if (ZEVASTLOptionDoc::StringentFormatCheck()) {
      ZEVAErrorEvent::Fire(text.c_str());
      return false;
    }
    ZEVAWarningEvent::Fire(text.c_str());
    return true;
  }
  // Bytes after the counted records are a header's leftovers or padding, unless they make a
  // record: then the count is short of the data, and the records after it are not read.
  const uint64_t end = kDataOffset + uint64_t{count} * kRecordSize;
  const uint64_t after = size - end;
  if (after >= kRecordSize) {
    complete_ = false;
    const uint64_t whole = after % kRecordSize == 0 ? after / kRecordSize : 0;
    std::string text = "Record " + std::to_string(uint64_t{count} + 1) + ", byte " + std::to_string(end) +
                       ": the header announces " + std::to_string(count) + " facets, but " + std::to_string(after) +
                       " bytes follow them";
    if (whole) text += " (" + std::to_string(whole) + (whole == 1 ? " record)" : " records)");
    text += ".\n";
    ZEVAWarningEvent::Fire(text.c_str(), ZEVAEventPosition{.record = uint64_t{count} + 1, .byte = end});
  }
  return true;
}

ZEVAResult ZEVASTLDatSectionRdr::ReadBinaryBuffer(ZEVAFileHandle& file, uint64_t& count, uint8_t*& data,
                                                  uint64_t& size) {
  const auto fail = [&] {
    count = 0;
    size = 0;
    data = nullptr;
    complete_ = false;
    return ZEVAResult(ZEVAResultCode::Failure);
  };
  solids_.clear();
  const auto read = [&]() -> ZEVAResult {
    const ZEVABufferHandle handle = GetBuffer();
    auto* binary = dynamic_cast<ZEVADefaultBinaryBuffer*>(handle.Get());
    if (!binary || !file.IsValid()) return fail();
    // The records come from the descriptor that gave the header and the count, so that the read
    // sees one file even when another takes its name meanwhile.
    const uint32_t fileCount = binary->ReadULngInt();
    const uint64_t length = file->GetSize();
    uint64_t records = 0;
    if (!RecordsToRead(fileCount, length, records)) return fail();
    solids_.push_back(ZEVASTLSolidRange{std::string(), 0, records});
    if (records == 0) {
      count = 0;
      size = 0;
      return ZEVAResultCode::Success;
    }
    const uint64_t available = length - kDataOffset;
    std::unique_ptr<uint8_t[]> array(new uint8_t[available]);
    ZEVAAdviseLargePages(array.get(), available);
    const unsigned threads = ZEVASTLParallelSplit::Threads(length);
    if (threads == 1) {
      if (file->ReadAt(kDataOffset, array.get(), available) != available) return fail();
    } else {
      // The fresh array's pages are faulted in by the threads that fill them, range by range.
      std::atomic<bool> shortRead{false};
      ZEVAParallelChunks(available, ZEVASTLParallelSplit::RangeItems(1), threads,
                         [&](uint64_t, uint64_t begin, uint64_t end) {
                           const size_t bytes = static_cast<size_t>(end - begin);
                           if (file->ReadAt(kDataOffset + begin, array.get() + begin, bytes) != bytes)
                             shortRead.store(true, std::memory_order_relaxed);
                         });
      if (shortRead.load()) return fail();
    }
    data = array.release();
    count = records;
    size = records * kRecordSize;
    return ZEVAResultCode::Success;
  };
  return ZEVASTLReadNoThrow(read, [&] {
    solids_.clear();
    return fail();
  });
}

ZEVAResult ZEVASTLDatSectionRdr::ReadTextBuffer(uint64_t& count, uint8_t*& data, uint64_t& size) {
  const auto fail = [&] {
    solids_.clear();
    complete_ = false;
    return ZEVAResult(ZEVAResultCode::Failure);
  };
  solids_.clear();
  const auto read = [&]() -> ZEVAResult {
    const ZEVABufferHandle handle = GetBuffer();
    auto* text = dynamic_cast<ZEVADefaultTxtBuffer*>(handle.Get());
    if (!text) return ZEVAResultCode::Failure;
    uint8_t* records = nullptr;
    uint64_t facets = 0;
    const bool stringent = ZEVASTLOptionDoc::StringentFormatCheck();
    if (ZEVASTLTextGrammar::ReadRecords(handle, *text, stringent, complete_, solids_, records, facets).IsFailure())
      return fail();
    data = records;
    count = facets;
    size = facets * kRecordSize;
    return ZEVAResultCode::Success;
  };
  return ZEVASTLReadNoThrow(read, fail);
}

ZEVAResult ZEVASTLDatSectionRdr::ReadTextFacetLines(const uint64_t* indices, uint64_t n, uint64_t* lines) {
  const auto find = [&]() -> ZEVAResult {
    const ZEVABufferHandle handle = GetBuffer();
    auto* text = dynamic_cast<ZEVADefaultTxtBuffer*>(handle.Get());
    if (!text || !handle->GetFile().IsValid()) return ZEVAResultCode::Failure;
    if (n == 0) return ZEVAResultCode::Success;
    if (!indices || !lines) return ZEVAResultCode::Failure;
    std::vector<std::pair<uint64_t, size_t>> wanted;
    wanted.reserve(static_cast<size_t>(n));
    for (size_t i = 0; i < n; ++i) wanted.emplace_back(indices[i], i);
    std::sort(wanted.begin(), wanted.end());
    constexpr uint64_t kNotFound = ~uint64_t{0};
    std::vector<uint64_t> offsets(static_cast<size_t>(n), kNotFound);
    if (ZEVASTLTextGrammar::FindFacets(handle, *text, wanted, offsets.data()).IsFailure())
      return ZEVAResultCode::Failure;
    std::vector<uint64_t> sorted;
    sorted.reserve(offsets.size());
    for (const auto& [index, slot] : wanted) {
      if (offsets[slot] == kNotFound) return ZEVAResultCode::Failure;
      sorted.push_back(offsets[slot]);
    }
    std::vector<uint64_t> sortedLines(sorted.size());
    ZEVASTLTextPosition::LocateLines(*handle->GetFile().Get(), sorted.data(), sorted.size(), sortedLines.data());
    for (size_t i = 0; i < wanted.size(); ++i) lines[wanted[i].second] = sortedLines[i];
    return ZEVAResultCode::Success;
  };
  return ZEVASTLReadNoThrow(find, [] { return ZEVAResult(ZEVAResultCode::Failure); });
}

ZEVAResult ZEVASTLDatSectionRdr::SetColorFormat(ZEVASTLColorFormat format) noexcept {
  colorFormat_ = format;
  return ZEVAResultCode::Success;
}

ZEVADynamicArray<ZEVASTLDatBody> ZEVASTLDatSectionRdr::GetSolidBodies() const { return zevaArrayCopy(bodies_); }

bool ZEVASTLDatSectionRdr::RecordsHaveDifferentColors(const uint8_t* records, uint64_t count,
                                                      ZEVASTLColorFormat format) noexcept {
  if (count < 2) return false;
  const ZEVARGBColor first = DecodeAttribute(LoadLE16(records + kAttributeOffset), format);
  for (uint64_t i = 1; i < count; ++i)
    if (DecodeAttribute(LoadLE16(records + i * kRecordSize + kAttributeOffset), format) != first) return true;
  return false;
}
