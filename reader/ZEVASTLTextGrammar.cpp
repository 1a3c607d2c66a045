// The text form of the data section: the one grammar, and the three sinks that keep what it reads.
#include "ZEVASTLTextGrammar.h"

#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAEvent.h"
#include "ZEVAPageAdvice.h"
#include "ZEVAParallel.h"
#include "ZEVASTLFacetReader.h"
#include "ZEVASTLFacetRecovery.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLParallelSplit.h"
#include "ZEVASTLReadNoThrow.h"
#include "ZEVASTLTextPosition.h"
#include "ZEVASTLTextToken.h"
#include "ZEVAString.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace ZEVASTLFormat;

constexpr char kIncompleteFacet[] = "Incomplete facet in text data; facets before it are kept.\n";
constexpr char kIncompleteFacetAt[] = "Incomplete facet in text data at line ";
constexpr char kIncompleteFacetAtEnd[] = "; facets before it are kept.\n";
constexpr char kSkippedFacet[] = "Facet skipped in text data; the read goes on after it.\n";
constexpr char kSkippedFacetAt[] = "Facet skipped in text data at line ";
constexpr char kSkippedFacetAtEnd[] = "; the read goes on after it.\n";
constexpr char kZeroNormal[] = "Facet kept in text data; its normal is read as (0, 0, 0).\n";
constexpr char kZeroNormalAt[] = "Facet kept in text data at line ";
constexpr char kZeroNormalAtEnd[] = "; its normal is read as (0, 0, 0).\n";
constexpr char kUnreported[] = " more problems in text data were not reported one by one.\n";
// Problems a read passes over are reported one by one up to this many, and then only counted: a
// file broken all through says what is wrong without an event for each of its facets.
constexpr uint64_t kReportedProblems = 100;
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

// Reports a problem of a text read as an event of the given kind. Finding the position re-reads
// the file; should that fail, the problem goes unreported rather than failing a read that is
// otherwise sound.
void ReportProblem(ZEVASTLTextPosition::Locator* locator, const ZEVASTLTextProblem& problem, ZEVAEventKind kind) {
  if (!locator || problem.kind == ZEVASTLTextProblem::kNone) return;
  ZEVASTLReadNoThrow(
      [&] {
        const ZEVASTLTextPosition::ProblemEvent event = ZEVASTLTextPosition::Describe(*locator, problem);
        if (!event.text.empty()) ZEVAEventListeners::Fire(kind, event.text.c_str(), event.position);
      },
      [] {});
}

// The line of the byte at offset, when it can be found.
std::optional<uint64_t> LineOf(ZEVASTLTextPosition::Locator* locator, uint64_t offset) {
  std::optional<uint64_t> line;
  if (locator) ZEVASTLReadNoThrow([&] { line = locator->Locate(offset).line; }, [] {});
  return line;
}

// A warning about a facet as a whole: text "at line L" + end with the line of its keyword, or
// without when the line could not be found.
void WarnAboutFacet(std::optional<uint64_t> line, const char* without, const char* at, const char* end) {
  if (!line) return ZEVAWarningEvent::Fire(without);
  const std::string text = at + std::to_string(*line) + end;
  ZEVAWarningEvent::Fire(text.c_str(), ZEVAEventPosition{.line = line});
}

// The kept-facets warning, with the line of the facet's keyword when it can be found.
void WarnIncompleteFacet(ZEVASTLTextPosition::Locator* locator, uint64_t facetAt) {
  WarnAboutFacet(LineOf(locator, facetAt), kIncompleteFacet, kIncompleteFacetAt, kIncompleteFacetAtEnd);
}

// The locator of a read's positions, made at the first problem: a sound file's read never walks
// the file for positions. Null when it cannot be made.
class LazyLocator {
 public:
  explicit LazyLocator(const ZEVAFileHandle& file) : file_(file) {}
  ZEVASTLTextPosition::Locator* Get() {
    if (!locator_ && file_.IsValid())
      ZEVASTLReadNoThrow([&] { locator_ = std::make_unique<ZEVASTLTextPosition::Locator>(*file_.Get()); }, [] {});
    return locator_.get();
  }

 private:
  const ZEVAFileHandle& file_;
  std::unique_ptr<ZEVASTLTextPosition::Locator> locator_;
};

// The facets one range of a parallel read took ahead of the read: each facet's "facet" keyword,
// and what the sink keeps of it (a facet, or a 50-byte record), in file order.
struct AheadRange {
  std::vector<uint64_t> offsets;
  uint64_t end = 0;  // where the read of the last of them left the buffer
  std::vector<std::unique_ptr<ZEVASTLDatFacet>> facets;
  std::vector<uint8_t> records;
};

// The bytes of a file one by one, read in windows, for the short scans that find where ranges
// start.
class ByteScan {
 public:
  ByteScan(ZEVAFile& file, uint64_t end) : file_(file), end_(end) {}
  // The byte at position; -1 at or after the end.
  int At(uint64_t position) {
    if (position >= end_) return -1;
    if (position < base_ || position >= base_ + got_) {
      base_ = position;
      got_ = file_.ReadAt(position, window_, static_cast<size_t>(std::min<uint64_t>(sizeof window_, end_ - position)));
      if (got_ == 0) return -1;
    }
    return static_cast<unsigned char>(window_[position - base_]);
  }

 private:
  ZEVAFile& file_;
  uint64_t end_;
  uint64_t base_ = 0;
  size_t got_ = 0;
  char window_[4096];
};

bool IsSpaceByte(int c) noexcept { return c >= 0 && ZEVATextDetail::kSpace[static_cast<unsigned char>(c)]; }

// Where a range of a parallel read starts: after the end of the line of the first "endfacet"
// token (ASCII case ignored) that starts in [offset, limit); kNoRangeStart when no such token
// starts there. The split only says where a range looks for facets: the read takes a range's
// facets only when it reaches them itself, so a split in a wrong place (an "endfacet" inside a
// name or a broken facet) costs time, never a result.
constexpr uint64_t kNoRangeStart = ~uint64_t{0};

uint64_t FindRangeStart(ZEVAFile& file, uint64_t offset, uint64_t limit, uint64_t end) {
  constexpr size_t kKeyword = KeywordLength(kEndFacet);
  ByteScan bytes(file, end);
  const auto lower = [](int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  const auto keywordAt = [&](uint64_t at) {
    for (size_t i = 0; i < kKeyword; ++i)
      if (lower(bytes.At(at + i)) != kEndFacet[i]) return false;
    const int after = bytes.At(at + kKeyword);
    return after < 0 || IsSpaceByte(after);
  };
  bool spaceBefore = offset == 0 || IsSpaceByte(bytes.At(offset - 1));
  for (uint64_t at = offset; at < limit; ++at) {
    const int c = bytes.At(at);
    if (c < 0) break;
    if (spaceBefore && lower(c) == kEndFacet[0] && keywordAt(at)) {
      for (uint64_t p = at + kKeyword;; ++p) {
        const int d = bytes.At(p);
        if (d < 0) return end;
        if (d == '\n') return p + 1;
        if (d == '\r') return bytes.At(p + 1) == '\n' ? p + 2 : p + 1;
      }
    }
    spaceBefore = IsSpaceByte(c);
  }
  return kNoRangeStart;
}

// A parallel read's first step, before the sequential one: the data from the buffer's position
// to the end cut into ranges at facet boundaries (FindRangeStart), and each range's run of facets
// read on its own thread, with its own buffer on the same descriptor, by the same facet read the
// sequential one makes. A range stops at its end, at anything but a "facet" after a facet, and at
// a facet that does not read; it fires no event, so whatever it stops at is left to the
// sequential read to meet, as it would have without the ranges. The sequential read then takes a
// range's facets over (Take) where it reaches the keyword of one of them from the facet before:
// from there the same bytes give the same facets and the same positions, facet after facet.
template <class Sink>
class ReadAhead {
 public:
  void Read(const ZEVABufferHandle& handle, uint64_t from, unsigned threads) {
    const ZEVAFileHandle& file = handle->GetFile();
    if (!file.IsValid()) return;
    const uint64_t end = file->GetSize();
    const uint64_t range = std::max<uint64_t>(1, ZEVASTLOptionDoc::ParallelRange());
    if (end <= from) return;
    const uint64_t count = (end - from) / range + 1;
    std::vector<uint64_t> starts(static_cast<size_t>(count) + 1, end);
    ZEVAParallelChunks(count, 1, threads, [&](uint64_t k, uint64_t, uint64_t) {
      const uint64_t offset = from + k * range;
      starts[k] = kNoRangeStart;
      ZEVASTLReadNoThrow([&] { starts[k] = FindRangeStart(*file.Get(), offset, std::min(end, offset + range), end); },
                         [] {});
    });
    // A stretch without a split belongs to the range before it, which then ends where the next
    // split is: the starts stay in order, and no two ranges cover the same bytes.
    for (size_t k = static_cast<size_t>(count); k-- > 0;)
      if (starts[k] == kNoRangeStart) starts[k] = starts[k + 1];
    ranges_.resize(static_cast<size_t>(count));
    ZEVAParallelChunks(count, 1, threads, [&](uint64_t k, uint64_t, uint64_t) {
      // A range that ends at or before its start holds nothing a later one does not.
      if (starts[k + 1] > starts[k]) ReadRange(file, starts[k], starts[k + 1], ranges_[k]);
    });
  }

  // The facets the ranges took, all together.
  uint64_t Count() const noexcept {
    uint64_t count = 0;
    for (const AheadRange& range : ranges_) count += Sink::AheadCount(range);
    return count;
  }

  // When facetAt is the keyword of a facet some range took, and the buffer stands just after that
  // keyword: hands the sink that facet and the range's facets after it, leaves the buffer where the
  // read of the last one left it and facetAt at its keyword. False otherwise, changing nothing.
  bool Take(Sink& sink, ZEVADefaultTxtBuffer& text, uint64_t& facetAt) {
    while (next_ < ranges_.size() && (ranges_[next_].offsets.empty() || ranges_[next_].offsets.back() < facetAt))
      Drop(ranges_[next_++]);
    if (next_ == ranges_.size()) return false;
    AheadRange& range = ranges_[next_];
    const auto found = std::lower_bound(range.offsets.begin(), range.offsets.end(), facetAt);
    if (found == range.offsets.end() || *found != facetAt) return false;
    sink.TakeAhead(range, static_cast<size_t>(found - range.offsets.begin()));
    text.SetPosition(range.end);
    facetAt = range.offsets.back();
    Drop(range);
    ++next_;
    return true;
  }

 private:
  static void Drop(AheadRange& range) noexcept {
    std::vector<uint64_t>().swap(range.offsets);
    std::vector<std::unique_ptr<ZEVASTLDatFacet>>().swap(range.facets);
    std::vector<uint8_t>().swap(range.records);
  }

  // Memory that runs out, or a file that cannot be read, only ends the range early: the
  // sequential read meets either where it reaches that place itself.
  static void ReadRange(const ZEVAFileHandle& file, uint64_t begin, uint64_t end, AheadRange& range) {
    ZEVASTLReadNoThrow(
        [&] {
          ZEVABufferHandle handle(new ZEVADefaultTxtBuffer(file, false));
          ZEVADefaultTxtBuffer& text = static_cast<ZEVADefaultTxtBuffer&>(*handle.Get());
          text.SetPosition(begin);
          ZEVASTLFacetReader reader(handle);
          while (text.NextIs(kFacet)) {
            const uint64_t facetAt = text.GetPosition();
            if (facetAt >= end) break;
            range.offsets.push_back(facetAt);
            text.Skip(KeywordLength(kFacet));
            if (!Sink::ReadAhead(reader, range)) {
              range.offsets.pop_back();
              break;
            }
            range.end = text.GetPosition();
          }
        },
        [] {});
    // Offsets and kept facets stay in step whatever ended the range.
    range.offsets.resize(std::min(range.offsets.size(), Sink::AheadCount(range)));
  }

  std::vector<AheadRange> ranges_;
  size_t next_ = 0;
};

// File mode: a solid's facets gather in a body that joins the section's list when the solid is
// kept; a solid without facets never gets one.
class BodySink {
 public:
  explicit BodySink(ZEVADynamicArray<ZEVASTLDatBody>& bodies) : bodies_(bodies) {}

  static constexpr bool kNeedsName = true;
  static constexpr bool kReports = true;
  static constexpr bool kCanStop = false;
  static constexpr bool kReadsAhead = true;

  // A range's facet, read ahead on the range's thread (and so from that thread's slab).
  static bool ReadAhead(ZEVASTLFacetReader& reader, AheadRange& range) {
    ZEVASTLDatFacet* read = nullptr;
    if (reader.ReadTextFacet(read).IsFailure()) return false;
    std::unique_ptr<ZEVASTLDatFacet> facet(read);
    range.facets.push_back(std::move(facet));
    return true;
  }
  static size_t AheadCount(const AheadRange& range) noexcept { return range.facets.size(); }
  // The range's facets from the first one on join the solid as if read here.
  void TakeAhead(AheadRange& range, size_t first) {
    if (!body_) body_ = std::make_unique<ZEVASTLDatBody>(name_);
    body_->ReserveFacets(range.facets.size() - first);
    for (size_t i = first; i < range.facets.size(); ++i) body_->AddFacet(range.facets[i].release());
  }

  void BeginSolid(const std::string& line) {
    name_ = SolidName(line);
    body_.reset();
  }
  void SolidLine(ZEVADefaultTxtBuffer&, uint64_t, uint64_t) noexcept {}
  bool HasFacets() const noexcept { return body_ != nullptr; }
  bool Finished() const noexcept { return false; }
  ZEVAResult ReadFacet(ZEVASTLFacetReader& reader, uint64_t) {
    ZEVASTLDatFacet* read = nullptr;
    const ZEVAResult result = reader.ReadTextFacet(read);
    // A failed read makes no facet.
    if (result.IsFailure()) return result;
    std::unique_ptr<ZEVASTLDatFacet> facet(read);
    if (!body_) body_ = std::make_unique<ZEVASTLDatBody>(name_);
    body_->AddFacet(facet.get());
    facet.release();
    return result;
  }
  // A facet that the read took again after a problem.
  void AddFacet(const double (&values)[kRecordFloats], uint64_t) {
    auto facet = std::make_unique<ZEVASTLDatFacet>(values);
    if (!body_) body_ = std::make_unique<ZEVASTLDatBody>(name_);
    body_->AddFacet(facet.get());
    facet.release();
  }
  // The last facet read turned out broken after all.
  void DropLastFacet() noexcept {
    if (!body_) return;
    body_->DeleteLastFacet();
    if (body_->GetFacetCount() == 0) body_.reset();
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
  static constexpr bool kReports = true;
  static constexpr bool kCanStop = false;
  static constexpr bool kReadsAhead = true;

  static bool ReadAhead(ZEVASTLFacetReader& reader, AheadRange& range) {
    const size_t at = range.records.size();
    range.records.resize(at + kRecordSize);
    if (reader.ReadTextFacetBuffer(range.records.data() + at).IsSuccess()) return true;
    range.records.resize(at);
    return false;
  }
  static size_t AheadCount(const AheadRange& range) noexcept { return range.records.size() / kRecordSize; }
  void TakeAhead(AheadRange& range, size_t first) {
    const uint8_t* from = range.records.data() + first * kRecordSize;
    size_t left = range.records.size() / kRecordSize - first;
    while (left > 0) {
      uint8_t* const to = NextRecord();
      const size_t taken = std::min(left, chunks_.back().records - inChunk_);
      std::memcpy(to, from, taken * kRecordSize);
      inChunk_ += taken;
      from += taken * kRecordSize;
      left -= taken;
    }
  }

  RecordSink(uint64_t textBytes, std::vector<ZEVASTLSolidRange>& solids)
      : firstChunk_(static_cast<size_t>(std::min<uint64_t>(kChunkRecords, textBytes / kFewestTextBytes + 1))),
        solids_(solids) {}

  void BeginSolid(const std::string&) noexcept { solidFirst_ = Count(); }
  // The solid line is only remembered; its name is read back when the solid turns out to be kept,
  // so that an empty solid's line of any length costs nothing.
  void SolidLine(ZEVADefaultTxtBuffer& text, uint64_t begin, uint64_t end) noexcept {
    file_ = &text.GetFile();
    lineBegin_ = begin;
    lineEnd_ = end;
  }
  // Before any record: the first chunk holds at least the records the ranges read ahead and a
  // chunk more, so that a file the ranges split is put together without a copy of its records.
  void ReserveAhead(uint64_t records) {
    if (chunks_.empty()) firstChunk_ = std::max<size_t>(firstChunk_, static_cast<size_t>(records) + kChunkRecords);
  }
  bool HasFacets() const noexcept { return Count() > solidFirst_; }
  bool Finished() const noexcept { return false; }
  ZEVAResult ReadFacet(ZEVASTLFacetReader& reader, uint64_t) {
    const ZEVAResult result = reader.ReadTextFacetBuffer(NextRecord());
    if (result.IsSuccess()) ++inChunk_;
    return result;
  }
  void AddFacet(const double (&values)[kRecordFloats], uint64_t) {
    uint8_t* const record = NextRecord();
    for (size_t i = 0; i < kRecordFloats; ++i)
      StoreLE32(record + 4 * i, std::bit_cast<uint32_t>(static_cast<float>(values[i])));
    StoreLE16(record + kAttributeOffset, 0);
    ++inChunk_;
  }
  // A record is taken only once read; the last one read is given back (there is one, in the last
  // chunk, whenever this is called).
  void DropLastFacet() noexcept {
    if (inChunk_ > 0) --inChunk_;
  }
  void KeepSolid() {
    if (!HasFacets()) return;
    solids_.push_back(ZEVASTLSolidRange{NameOfLine(), solidFirst_, Count() - solidFirst_});
  }
  void DropSolid() noexcept {}

  size_t Count() const noexcept { return full_ + inChunk_; }
  // The records, in order, in one array of at least Count() records, for delete[].
  uint8_t* TakeRecords() {
    if (chunks_.size() == 1) return chunks_.front().data.release();
    const size_t bytes = Count() * kRecordSize;
    auto* records = new uint8_t[bytes];
    ZEVAAdviseLargePages(records, bytes);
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

  // Where the next record goes, in a new chunk when the last one is full.
  uint8_t* NextRecord() {
    if (chunks_.empty() || inChunk_ == chunks_.back().records) {
      const size_t records = chunks_.empty() ? firstChunk_ : kChunkRecords;
      chunks_.push_back(Chunk{std::unique_ptr<uint8_t[]>(new uint8_t[records * kRecordSize]), records});
      ZEVAAdviseLargePages(chunks_.back().data.get(), records * kRecordSize);
      full_ += inChunk_;
      inChunk_ = 0;
    }
    return chunks_.back().data.get() + inChunk_ * kRecordSize;
  }

  // The name the bodies read gives the solid of the remembered line.
  std::string NameOfLine() const {
    if (!file_ || !file_->IsValid() || lineEnd_ <= lineBegin_) return {};
    std::string line(static_cast<size_t>(lineEnd_ - lineBegin_), '\0');
    line.resize((*file_)->ReadAt(lineBegin_, line.data(), line.size()));
    // Without the line's end, as a line read would give it.
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return SolidName(line).ToUtf8();
  }

  std::vector<Chunk> chunks_;
  size_t firstChunk_;
  std::vector<ZEVASTLSolidRange>& solids_;
  const ZEVAFileHandle* file_ = nullptr;
  uint64_t lineBegin_ = 0;
  uint64_t lineEnd_ = 0;
  size_t solidFirst_ = 0;
  size_t full_ = 0;     // records in the chunks before the last
  size_t inChunk_ = 0;  // records in the last chunk
};

// Finding facets again: the offsets of the "facet" keywords of the wanted facets, by their index
// among all facets of the file; no record is kept.
class OffsetSink {
 public:
  static constexpr bool kNeedsName = false;
  static constexpr bool kReports = false;
  static constexpr bool kCanStop = true;
  static constexpr bool kReadsAhead = false;

  // wanted holds (index, slot) pairs sorted by index; offsets[slot] receives the offset.
  OffsetSink(const std::vector<std::pair<uint64_t, size_t>>& wanted, uint64_t* offsets)
      : wanted_(wanted), offsets_(offsets) {}

  void BeginSolid(const std::string&) noexcept {}
  void SolidLine(ZEVADefaultTxtBuffer&, uint64_t, uint64_t) noexcept {}
  bool HasFacets() const noexcept { return false; }
  bool Finished() const noexcept { return next_ == wanted_.size(); }
  ZEVAResult ReadFacet(ZEVASTLFacetReader& reader, uint64_t facetAt) {
    uint8_t record[kRecordSize];
    const ZEVAResult result = reader.ReadTextFacetBuffer(record);
    if (result.IsSuccess()) Count(facetAt);
    return result;
  }
  void AddFacet(const double (&)[kRecordFloats], uint64_t facetAt) { Count(facetAt); }
  // The slots the last facet filled get back what they held, and its index is the next facet's.
  void DropLastFacet() noexcept {
    if (count_ == 0) return;
    --count_;
    for (; next_ > lastFirst_; --next_) offsets_[wanted_[next_ - 1].second] = replaced_[next_ - 1 - lastFirst_];
  }
  void KeepSolid() noexcept {}
  void DropSolid() noexcept {}

 private:
  void Count(uint64_t facetAt) {
    lastFirst_ = next_;
    replaced_.clear();
    for (; next_ < wanted_.size() && wanted_[next_].first == count_; ++next_) {
      uint64_t& offset = offsets_[wanted_[next_].second];
      replaced_.push_back(offset);
      offset = facetAt;
    }
    ++count_;
  }

  const std::vector<std::pair<uint64_t, size_t>>& wanted_;
  uint64_t* offsets_;
  size_t next_ = 0;
  uint64_t count_ = 0;
  size_t lastFirst_ = 0;             // the first of the wanted entries the last facet filled
  std::vector<uint64_t> replaced_;  // what their slots held before
};

// Where a read goes when no "facet" follows a facet.
enum class AfterFacet {
  kFacet,     // on with the facet whose "facet" the buffer stands at, after what was passed over
  kSolidEnd,  // to the end of the solid: "endsolid", the next "solid", a misspelt end or the data's end
  kEnded,     // nowhere: the read ended inside a facet, keeping what came before
};

// The cold part of a read without the stringent check: the facets it takes again after a
// problem, the problems it passes over, reported one by one up to kReportedProblems and then
// counted, and the count at the read's end. Problems are reported in file order, each facet's
// line found before its problems, so that the locator walks the file once. The sink comes with
// each call instead of being held: a sink whose address this kept would make the loop over sound
// facets load the sink's state again after every call it makes.
template <class Sink>
class Recovery {
 public:
  Recovery(ZEVADefaultTxtBuffer& text, ZEVASTLFacetReader& reader, LazyLocator& locator, bool& complete)
      : text_(text), recovery_(text, reader), locator_(locator), complete_(complete) {}
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  // The facet read of the facet at facetAt failed on something other than the end of the data.
  // False when the read ended there.
  [[gnu::cold, gnu::noinline]] bool AfterFailedRead(Sink& sink, uint64_t facetAt) {
    ZEVASTLFacetRecovery::Outcome outcome = recovery_.AfterFailedRead(facetAt);
    if (outcome.verdict == ZEVASTLFacetRecovery::Verdict::kEnded) {
      End(sink, outcome, facetAt);
      return false;
    }
    if (outcome.verdict == ZEVASTLFacetRecovery::Verdict::kKept) sink.AddFacet(outcome.values, facetAt);
    Report(outcome, facetAt);
    return true;
  }

  // After the facet at facetAt (taken: one the facet read took) stands no "facet". Unless
  // "endsolid" stands there, as at the end of every solid, the end of a facet the facet read took
  // is looked at again: taking keywords by their length alone, that read passes over a fourth
  // vertex, words after "endloop" or a missing keyword, and only the words it leaves behind show.
  [[gnu::cold, gnu::noinline]] AfterFacet Between(Sink& sink, uint64_t facetAt, bool taken) {
    if (text_.NextIs(kEndSolid)) {
      atEndSolid_ = true;
      return AfterFacet::kSolidEnd;
    }
    if (taken) {
      ZEVASTLFacetRecovery::Outcome outcome = recovery_.AfterTakenFacet(facetAt);
      if (outcome.verdict == ZEVASTLFacetRecovery::Verdict::kEnded) {
        sink.DropLastFacet();
        End(sink, outcome, facetAt);
        return AfterFacet::kEnded;
      }
      if (outcome.verdict == ZEVASTLFacetRecovery::Verdict::kSkipped) sink.DropLastFacet();
      Report(outcome, facetAt);
    }
    for (;;) {
      const ZEVASTLTextToken token = ZEVASTLTextToken::Next(text_);
      if (!token.found || token.StartsWith(kEndSolid) || token.StartsWith(kSolid)) return AfterFacet::kSolidEnd;
      if (token.StartsWith(kFacet)) return AfterFacet::kFacet;
      if (token.IsCutOf(kFacet) || token.IsCutOf(kEndSolid) || token.IsCutOf(kSolid)) {
        complete_ = false;
        Report({ZEVASTLTextProblem::kEndInKeyword, token.offset, nullptr});
        return AfterFacet::kSolidEnd;
      }
      // A word of the length of "endsolid" after which no facet follows is a misspelt end of
      // the solid, which is taken as it is.
      if (token.length == KeywordLength(kEndSolid) && !FacetAfterLine(token)) return AfterFacet::kSolidEnd;
      complete_ = false;
      if (Admit()) Report({ZEVASTLTextProblem::kFacetExpected, token.offset, nullptr});
      token.SkipIn(text_);
      ZEVASTLFacetRecovery::FindNextFacet(text_);
    }
  }

  // Whether the last Between found "endsolid" at the buffer; asking forgets it.
  bool TakeAtEndSolid() noexcept { return std::exchange(atEndSolid_, false); }

  // The count of the problems not reported one by one, once the read is over.
  void ReportUnreported() {
    if constexpr (Sink::kReports) {
      if (unreported_ == 0) return;
      const std::string text = std::to_string(unreported_) + kUnreported;
      ZEVAWarningEvent::Fire(text.c_str());
    }
  }

 private:
  bool Admit() noexcept {
    if (reported_ < kReportedProblems) {
      ++reported_;
      return true;
    }
    ++unreported_;
    return false;
  }

  void Report(const ZEVASTLTextProblem& problem) {
    if constexpr (Sink::kReports) ReportProblem(locator_.Get(), problem, ZEVAEventKind::Warning);
  }

  // The problems of a facet taken again, and what became of it where they do not say.
  void Report(const ZEVASTLFacetRecovery::Outcome& outcome, uint64_t facetAt) {
    if (outcome.problems.empty()) return;
    complete_ = false;
    if constexpr (Sink::kReports) {
      const bool skipped = outcome.verdict == ZEVASTLFacetRecovery::Verdict::kSkipped;
      const bool facetEvent = skipped || outcome.zeroNormal;
      // What became of the facet is said after its first problem, and only when that was.
      std::optional<uint64_t> line;
      bool firstReported = false;
      for (size_t i = 0; i < outcome.problems.size(); ++i) {
        if (!Admit()) continue;
        if (i == 0 && facetEvent) line = LineOf(locator_.Get(), facetAt);
        Report(outcome.problems[i]);
        firstReported = firstReported || i == 0;
      }
      if (!firstReported) return;
      if (skipped) WarnAboutFacet(line, kSkippedFacet, kSkippedFacetAt, kSkippedFacetAtEnd);
      else if (outcome.zeroNormal) WarnAboutFacet(line, kZeroNormal, kZeroNormalAt, kZeroNormalAtEnd);
    }
  }

  // The data end inside the facet at facetAt: what made it end, and that the facets before it
  // are kept, as for a facet the facet read found cut short.
  void End(Sink& sink, const ZEVASTLFacetRecovery::Outcome& outcome, uint64_t facetAt) {
    for (const ZEVASTLTextProblem& problem : outcome.problems) Report(problem);
    sink.KeepSolid();
    complete_ = false;
    if constexpr (Sink::kReports) WarnIncompleteFacet(locator_.Get(), facetAt);
  }

  // Whether a "facet" follows the line of the token.
  bool FacetAfterLine(const ZEVASTLTextToken& token) {
    text_.SkipLine();
    const bool facet = text_.NextIs(kFacet);
    text_.SetPosition(token.offset);
    return facet;
  }

  ZEVADefaultTxtBuffer& text_;
  ZEVASTLFacetRecovery recovery_;
  LazyLocator& locator_;
  bool& complete_;
  uint64_t reported_ = 0;
  uint64_t unreported_ = 0;
  bool atEndSolid_ = false;
};

// The text form, solid by solid, the same for both modes. The buffer stands at a solid's keyword
// at the top of each round. Problems are reported where they are found, with their place in the
// file: as errors under the stringent check, which then fails the read at the first, and as
// warnings otherwise, where the read goes on as Recovery and ZEVASTLFacetRecovery say. complete
// turns false when a facet is dropped or anything else is passed over.
template <class Sink>
ZEVAResult ReadTextSolidsOnce(ZEVADefaultTxtBuffer& text, Sink& sink, bool stringent, bool& complete,
                              ZEVASTLFacetReader& reader, LazyLocator& locator, Recovery<Sink>& recovery,
                              ReadAhead<Sink>* ahead) {
  const ZEVAResult success;
  const ZEVAResult failure(ZEVAResultCode::Failure);
  const ZEVAEventKind problemKind = stringent ? ZEVAEventKind::Error : ZEVAEventKind::Warning;
  std::string line;
  char taken[kLongestKeyword + 1];

  const auto report = [&](const ZEVASTLTextProblem& problem) {
    if constexpr (Sink::kReports) ReportProblem(locator.Get(), problem, problemKind);
  };
  const auto fail = [&](const ZEVASTLTextProblem& problem) {
    report(problem);
    sink.DropSolid();
    return failure;
  };
  // A facet cut short: under the stringent check the read fails; otherwise it ends here, and
  // what was read before the facet is kept.
  const auto incomplete = [&](const ZEVASTLTextProblem& problem, uint64_t facetAt) {
    if (stringent) return fail(problem);
    report(problem);
    sink.KeepSolid();
    complete = false;
    if constexpr (Sink::kReports) WarnIncompleteFacet(locator.Get(), facetAt);
    return success;
  };
  // The data end inside a keyword at the buffer's position: the token there is the start of one
  // of these.
  const auto cutKeyword = [&](std::initializer_list<const char*> keywords) -> std::optional<ZEVASTLTextProblem> {
    const ZEVASTLTextToken token = ZEVASTLTextToken::Next(text);
    for (const char* keyword : keywords)
      if (token.IsCutOf(keyword)) return ZEVASTLTextProblem{ZEVASTLTextProblem::kEndInKeyword, token.offset, nullptr};
    return std::nullopt;
  };
  // Where "endsolid" was looked for and something else stands: the data end, or another token.
  const auto endSolidProblem = [&] {
    if (!text.SkipWhiteSpace()) return ZEVASTLTextProblem{ZEVASTLTextProblem::kNoEndSolid, text.GetPosition(), nullptr};
    if (const auto cut = cutKeyword({kEndSolid, kFacet})) return *cut;
    return ZEVASTLTextProblem{ZEVASTLTextProblem::kKeyword, text.GetPosition(), kEndSolid};
  };

  for (;;) {
    const uint64_t solidAt = text.GetPosition();
    if constexpr (Sink::kNeedsName) {
      if (text.ReadLine(line).IsFailure())
        return stringent ? fail({ZEVASTLTextProblem::kKeyword, solidAt, kSolid}) : success;
      if (stringent && !StartsWithSolid(line)) return fail({ZEVASTLTextProblem::kKeyword, solidAt, kSolid});
    } else {
      // The name is not kept, so the line is only looked at, never held: a solid line of any
      // length costs nothing.
      if (text.PeekChar() < 0) return stringent ? fail({ZEVASTLTextProblem::kKeyword, solidAt, kSolid}) : success;
      if (stringent && !text.NextIs(kSolid)) return fail({ZEVASTLTextProblem::kKeyword, text.GetPosition(), kSolid});
      text.SkipLine();
      sink.SolidLine(text, solidAt, text.GetPosition());
    }
    sink.BeginSolid(line);

    if (!text.NextIs(kEndSolid)) {
      // Data that end after the solid line hold no facet, but no end of the solid either.
      if (!text.SkipWhiteSpace())
        return stringent ? fail({ZEVASTLTextProblem::kNoEndSolid, text.GetPosition(), nullptr}) : success;
      // The first facet's keyword is taken by its length alone; later ones must say "facet".
      uint64_t facetAt = text.GetPosition();
      if (text.ReadAsciiStringWithoutLineFeed(taken, KeywordLength(kFacet)).IsFailure())
        return incomplete({ZEVASTLTextProblem::kEndInFacet, text.GetPosition(), nullptr}, facetAt);
      text.SkipChars(kWhiteSpace);
      // The solid's first facet is always read here: ranges read ahead only facets that follow
      // a facet, as the ones after it do.
      bool firstFacet = true;
      for (;;) {
        // After the facet, the next "facet" or, without the stringent check, what the recovery
        // makes of whatever else stands there.
        bool read = true;
        bool readAhead = false;
        if constexpr (Sink::kReadsAhead) readAhead = ahead && !firstFacet && ahead->Take(sink, text, facetAt);
        firstFacet = false;
        if (!readAhead && sink.ReadFacet(reader, facetAt).IsFailure()) [[unlikely]] {
          if (stringent || reader.GetLastProblem().kind == ZEVASTLTextProblem::kEndInFacet)
            return incomplete(reader.GetLastProblem(), facetAt);
          if (!recovery.AfterFailedRead(sink, facetAt)) return success;
          read = false;
        }
        if (!text.NextIs(kFacet)) [[unlikely]] {
          if (stringent) break;
          const AfterFacet after = recovery.Between(sink, facetAt, read);
          if (after == AfterFacet::kEnded) return success;
          if (after != AfterFacet::kFacet) break;
        }
        if constexpr (Sink::kCanStop) {
          if (sink.Finished()) return success;
        }
        facetAt = text.GetPosition();
        text.Skip(KeywordLength(kFacet));
      }
    }
    if constexpr (Sink::kCanStop) {
      if (sink.Finished()) return success;
    }

    // "endsolid" is looked for once: where the recovery found it, it stands.
    if (recovery.TakeAtEndSolid() || text.NextIs(kEndSolid)) {
      text.Skip(KeywordLength(kEndSolid));
      text.SkipLine();
    } else if (stringent) {
      return fail(endSolidProblem());
    } else if (text.SkipWhiteSpace() && !text.NextIs(kSolid)) {
      // Without the stringent check the end keyword is taken by its length, whatever it says.
      text.ReadAsciiStringWithoutLineFeed(taken, KeywordLength(kEndSolid));
      text.SkipLine();
    } else if (sink.HasFacets()) {
      // The data end, or the next solid begins, without "endsolid": the facets stay.
      report({ZEVASTLTextProblem::kNoEndSolid, text.GetPosition(), nullptr});
    }
    sink.KeepSolid();
    if (!text.NextIs(kSolid)) {
      // Whatever follows the last solid ends the read, but for a next "solid" cut short.
      if (const auto cut = cutKeyword({kSolid})) {
        if (stringent) return fail(*cut);
        report(*cut);
        complete = false;
      }
      return success;
    }
  }
}

template <class Sink>
ZEVAResult ReadTextSolids(const ZEVABufferHandle& handle, ZEVADefaultTxtBuffer& text, Sink& sink, bool stringent,
                          bool& complete) {
  LazyLocator locator(text.GetFile());
  ZEVASTLFacetReader reader(handle);
  Recovery<Sink> recovery(text, reader, locator, complete);
  std::unique_ptr<ReadAhead<Sink>> ahead;
  if constexpr (Sink::kReadsAhead) {
    const unsigned threads = ZEVASTLParallelSplit::Threads(text.GetFileSize());
    if (threads != 1) {
      // A read ahead that cannot be made leaves the whole read to the sequential one.
      ZEVASTLReadNoThrow(
          [&] {
            ahead = std::make_unique<ReadAhead<Sink>>();
            ahead->Read(handle, text.GetPosition(), threads);
            if constexpr (requires { sink.ReserveAhead(uint64_t{0}); }) sink.ReserveAhead(ahead->Count());
          },
          [&] { ahead.reset(); });
    }
  }
  const ZEVAResult result =
      ReadTextSolidsOnce(text, sink, stringent, complete, reader, locator, recovery, ahead.get());
  recovery.ReportUnreported();
  return result;
}

}  // namespace

ZEVAResult ZEVASTLTextGrammar::ReadBodies(const ZEVABufferHandle& buffer, ZEVADefaultTxtBuffer& text, bool stringent,
                                          bool& complete, ZEVADynamicArray<ZEVASTLDatBody>& bodies) {
  BodySink sink(bodies);
  return ReadTextSolids(buffer, text, sink, stringent, complete);
}

ZEVAResult ZEVASTLTextGrammar::ReadRecords(const ZEVABufferHandle& buffer, ZEVADefaultTxtBuffer& text, bool stringent,
                                           bool& complete, std::vector<ZEVASTLSolidRange>& solids, uint8_t*& records,
                                           uint64_t& count) {
  RecordSink sink(buffer->GetRemaining(), solids);
  const ZEVAResult result = ReadTextSolids(buffer, text, sink, stringent, complete);
  if (result.IsFailure()) return result;
  const size_t read = sink.Count();
  records = sink.TakeRecords();
  count = read;
  return result;
}

ZEVAResult ZEVASTLTextGrammar::FindFacets(const ZEVABufferHandle& buffer, ZEVADefaultTxtBuffer& text,
                                          const std::vector<std::pair<uint64_t, size_t>>& wanted, uint64_t* offsets) {
  OffsetSink sink(wanted, offsets);
  // The facets the last read delivered are those of the read without the stringent check, which
  // only ever adds reasons to fail.
  bool complete = true;
  return ReadTextSolids(buffer, text, sink, false, complete);
}
