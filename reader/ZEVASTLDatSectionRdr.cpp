// The data section of an STL file, in file mode (bodies of facets) and buffer mode (records).
#include "ZEVASTLDatSectionRdr.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAEvent.h"
#include "ZEVAException.h"
#include "ZEVAPlatform.h"
#include "ZEVASTLFacetReader.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLMemory.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVAString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace ZEVASTLFormat;

constexpr char kIncompleteFacet[] = "Incomplete facet in text data; facets before it are kept.\n";
// The solid's name starts after the keyword and the one character that separates it.
constexpr size_t kSolidNameStart = KeywordLength(kSolid) + 1;

bool StartsWithSolid(const std::string& line) {
  if (line.size() < KeywordLength(kSolid)) return false;
  for (size_t i = 0; i < KeywordLength(kSolid); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSolid[i]) return false;
  }
  return true;
}

// Consumes keyword when it is the next token (ASCII case ignored).
template <size_t N>
bool TakeKeyword(ZEVADefaultTxtBuffer& text, const char (&keyword)[N]) {
  if (!text.NextIs(keyword)) return false;
  text.Skip(N - 1);
  return true;
}

// The name is the solid line from its seventh character on, trimmed. The bytes are cut and trimmed
// before the one conversion, so that a huge line is copied once; that gives the same name as long
// as the six characters cut off are single bytes, and otherwise the whole line is converted.
ZEVAString SolidName(const std::string& line) {
  const size_t cut = std::min(line.size(), kSolidNameStart);
  for (size_t i = 0; i < cut; ++i)
    if (static_cast<unsigned char>(line[i]) >= 0x80)
      return ZEVAStringGetTrimmedString(ZEVAString::FromUtf8(line).substring(kSolidNameStart));
  constexpr std::string_view kTrimmed = " \t\n\r\v\f";
  std::string_view rest = line.size() > kSolidNameStart ? std::string_view(line).substr(kSolidNameStart) : "";
  const size_t first = rest.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return ZEVAString();
  rest = rest.substr(first, rest.find_last_not_of(kTrimmed) - first + 1);
  return ZEVAString::FromUtf8(rest);
}

// File mode: a solid's facets gather in a body that joins the section's list when the solid is
// kept; a solid without facets never gets one.
class BodySink {
 public:
  explicit BodySink(ZEVADynamicArray<ZEVASTLDatBody>& bodies) : bodies_(bodies) {}

  static constexpr bool kNeedsName = true;

  void BeginSolid(const std::string& line) {
    name_ = SolidName(line);
    body_.reset();
  }
  ZEVAResult ReadFacet(ZEVASTLFacetReader& reader) {
    ZEVASTLDatFacet* read = nullptr;
    const ZEVAResult result = reader.ReadTextFacet(read);
    std::unique_ptr<ZEVASTLDatFacet> facet(read);
    if (result.IsFailure()) return result;
    if (!body_) body_ = std::make_unique<ZEVASTLDatBody>(name_);
    body_->AddFacet(facet.get());
    facet.release();
    return result;
  }
  void KeepSolid() {
    if (!body_) return;
    bodies_.Add(body_.get());
    body_.release();
  }
  void DropSolid() noexcept { body_.reset(); }

 private:
  ZEVADynamicArray<ZEVASTLDatBody>& bodies_;
  ZEVAString name_;
  std::unique_ptr<ZEVASTLDatBody> body_;
};

// Buffer mode: every facet of every solid becomes the next record; solids leave no trace. The
// records gather in chunks, so that none is ever copied to make room, and are put together once,
// when their number is known. The first chunk is sized to what the file can hold, so that a
// small file gets a small array and a file of one chunk needs no copy at all; for common files
// that is a few times what they need, and the part never written costs address space only.
class RecordSink {
 public:
  // Several huge pages a chunk, so that the system can back each with large pages.
  static constexpr size_t kChunkRecords = 131072;
  // Fewer bytes than the shortest text facet there can be; only sizes the first chunk.
  static constexpr uint64_t kFewestTextBytes = 64;

  static constexpr bool kNeedsName = false;

  explicit RecordSink(uint64_t textBytes)
      : firstChunk_(static_cast<size_t>(std::min<uint64_t>(kChunkRecords, textBytes / kFewestTextBytes + 1))) {}

  void BeginSolid(const std::string&) noexcept {}
  ZEVAResult ReadFacet(ZEVASTLFacetReader& reader) {
    if (chunks_.empty() || inChunk_ == chunks_.back().records) {
      const size_t records = chunks_.empty() ? firstChunk_ : kChunkRecords;
      chunks_.push_back(Chunk{std::unique_ptr<uint8_t[]>(new uint8_t[records * kRecordSize]), records});
      ZEVASTLAdviseLargePages(chunks_.back().data.get(), records * kRecordSize);
      full_ += inChunk_;
      inChunk_ = 0;
    }
    const ZEVAResult result = reader.ReadTextFacetBuffer(chunks_.back().data.get() + inChunk_ * kRecordSize);
    if (result.IsSuccess()) ++inChunk_;
    return result;
  }
  void KeepSolid() noexcept {}
  void DropSolid() noexcept {}

  size_t Count() const noexcept { return full_ + inChunk_; }
  // The records, in order, in one array of at least Count() records, for delete[].
  uint8_t* TakeRecords() {
    if (chunks_.size() == 1) return chunks_.front().data.release();
    const size_t bytes = Count() * kRecordSize;
    auto* records = new uint8_t[bytes];
    ZEVASTLAdviseLargePages(records, bytes);
    size_t at = 0;
    for (size_t i = 0; i < chunks_.size(); ++i) {
      const size_t inThis = i + 1 == chunks_.size() ? inChunk_ : chunks_[i].records;
      std::memcpy(records + at * kRecordSize, chunks_[i].data.get(), inThis * kRecordSize);
      at += inThis;
      chunks_[i].data.reset();
    }
    return records;
  }

 private:
  struct Chunk {
    std::unique_ptr<uint8_t[]> data;
    size_t records;
  };
  std::vector<Chunk> chunks_;
  size_t firstChunk_;
  size_t full_ = 0;     // records in the chunks before the last
  size_t inChunk_ = 0;  // records in the last chunk
};

// The text form, solid by solid, the same for both modes. The buffer stands at a solid's keyword
// at the top of each round.
template <class Sink>
ZEVAResult ReadTextSolids(const ZEVABufferHandle& handle, ZEVADefaultTxtBuffer& text, Sink& sink) {
  const bool stringent = ZEVASTLOptionDoc::StringentFormatCheck();
  const ZEVAResult success;
  const ZEVAResult failure(ZEVAResultCode::Failure);
  ZEVASTLFacetReader reader(handle);
  std::string line;
  char taken[kLongestKeyword + 1];

  const auto fail = [&] {
    sink.DropSolid();
    return failure;
  };
  // A facet cut short: under the stringent check the read fails; otherwise it ends here, and
  // what was read before the facet is kept.
  const auto incomplete = [&] {
    if (stringent) return fail();
    sink.KeepSolid();
    ZEVAWarningEvent::Fire(kIncompleteFacet);
    return success;
  };

  for (;;) {
    if constexpr (Sink::kNeedsName) {
      if (text.ReadLine(line).IsFailure()) return stringent ? failure : success;
      if (stringent && !StartsWithSolid(line)) return failure;
    } else {
      // The name is not kept, so the line is only looked at, never held: a solid line of any
      // length costs nothing.
      if (text.PeekChar() < 0) return stringent ? failure : success;
      if (stringent && !text.NextIs(kSolid)) return failure;
      text.SkipLine();
    }
    sink.BeginSolid(line);

    if (!text.NextIs(kEndSolid)) {
      // Data that end after the solid line hold no facet, but no end of the solid either.
      if (!text.SkipWhiteSpace()) return stringent ? fail() : success;
      // The first facet's keyword is taken by its length alone; later ones must say "facet".
      if (text.ReadAsciiStringWithoutLineFeed(taken, KeywordLength(kFacet)).IsFailure()) return incomplete();
      text.SkipChars(kWhiteSpace);
      do {
        if (sink.ReadFacet(reader).IsFailure()) return incomplete();
      } while (TakeKeyword(text, kFacet));
    }

    if (TakeKeyword(text, kEndSolid)) {
      text.SkipLine();
    } else if (stringent) {
      return fail();
    } else if (text.SkipWhiteSpace() && !text.NextIs(kSolid)) {
      // Without the stringent check the end keyword is taken by its length, whatever it says.
      text.ReadAsciiStringWithoutLineFeed(taken, KeywordLength(kEndSolid));
      text.SkipLine();
    }
    // Otherwise the data end, or the next solid begins, without "endsolid": the facets stay.
    sink.KeepSolid();
    if (!text.NextIs(kSolid)) return success;
  }
}

// Whether a facet read of the same records would have found a colour other than the first's.
}  // namespace

ZEVASTLDatSectionRdr::ZEVASTLDatSectionRdr(const ZEVABufferHandle& buffer, ZEVASTLFileFormat format)
    : ZEVASectionReader(buffer), fileFormat_(format) {}

ZEVASTLDatSectionRdr::ZEVASTLDatSectionRdr(const ZEVASTLDatSectionRdr& other)
    : ZEVASectionReader(other),
      fileFormat_(other.fileFormat_),
      colorFormat_(other.colorFormat_),
      differentColor_(other.differentColor_) {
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

void ZEVASTLDatSectionRdr::DestroyBodies() noexcept {
  for (ZEVASTLDatBody* body : bodies_) delete body;
  bodies_.Free();
}

ZEVAResult ZEVASTLDatSectionRdr::Read() {
  return fileFormat_ == ZEVASTLFileFormatText ? ReadTextFile() : ReadBinaryFile();
}

ZEVAResult ZEVASTLDatSectionRdr::ReadBinaryFile() {
  const ZEVABufferHandle handle = GetBuffer();
  auto* binary = dynamic_cast<ZEVADefaultBinaryBuffer*>(handle.Get());
  if (!binary) return ZEVAResultCode::Failure;
  const uint32_t count = binary->ReadULngInt();
  // A count that the file cannot hold is not believed: nothing is made for it.
  if (binary->GetRemaining() < uint64_t{count} * kRecordSize) return ZEVAResultCode::Failure;

  auto body = std::make_unique<ZEVASTLDatBody>(ZEVAString());
  body->ReserveFacets(count);
  ZEVASTLFacetReader reader(handle);
  ZEVARGBColor first;
  bool different = false;
  ZEVAResult result;
  for (uint32_t i = 0; i < count; ++i) {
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
  BodySink sink(bodies_);
  return ReadTextSolids(handle, *text, sink);
}

ZEVAResult ZEVASTLDatSectionRdr::ReadBinaryBuffer(ZEVAFileHandle& file, uint64_t& count, uint8_t*& data,
                                                  uint64_t& size) {
  const auto fail = [&] {
    count = 0;
    size = 0;
    data = nullptr;
    return ZEVAResult(ZEVAResultCode::Failure);
  };
  try {
    const ZEVABufferHandle handle = GetBuffer();
    auto* binary = dynamic_cast<ZEVADefaultBinaryBuffer*>(handle.Get());
    if (!binary) return fail();
    const int32_t signedCount = binary->ReadInt();
    if (signedCount <= 0) {
      count = 0;
      size = 0;
      return ZEVAResultCode::Success;
    }
    FILE* stream = file.IsValid() ? file->GetFilePointer(ZEVAFileOpenRead) : nullptr;
    if (!stream || _fseeki64(stream, 0, SEEK_END) != 0) return fail();
    const int64_t length = _ftelli64(stream);
    if (length < static_cast<int64_t>(kDataOffset) || _fseeki64(stream, kDataOffset, SEEK_SET) != 0) return fail();
    const uint64_t available = static_cast<uint64_t>(length) - kDataOffset;
    const uint64_t recordBytes = static_cast<uint64_t>(signedCount) * kRecordSize;
    if (available < recordBytes) return fail();
    std::unique_ptr<uint8_t[]> array(new uint8_t[available]);
    ZEVASTLAdviseLargePages(array.get(), available);
    if (std::fread(array.get(), 1, available, stream) != available) return fail();
    data = array.release();
    count = static_cast<uint64_t>(signedCount);
    size = recordBytes;
    return ZEVAResultCode::Success;
  } catch (const ZEVAException&) {
    return fail();
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

ZEVAResult ZEVASTLDatSectionRdr::ReadTextBuffer(uint64_t& count, uint8_t*& data, uint64_t& size) {
  try {
    const ZEVABufferHandle handle = GetBuffer();
    auto* text = dynamic_cast<ZEVADefaultTxtBuffer*>(handle.Get());
    if (!text) return ZEVAResultCode::Failure;
    RecordSink sink(handle->GetRemaining());
    if (ReadTextSolids(handle, *text, sink).IsFailure()) return ZEVAResultCode::Failure;
    const size_t records = sink.Count();
    data = sink.TakeRecords();
    count = records;
    size = records * kRecordSize;
    return ZEVAResultCode::Success;
  } catch (const ZEVAException&) {
    return ZEVAResultCode::Failure;
  } catch (const std::bad_alloc&) {
    return ZEVAResultCode::Failure;
  }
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
