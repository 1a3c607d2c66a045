// Fuzz target: every input read on one thread and on several, in ranges so small that they split
// the file everywhere; both reads, into bodies and into a buffer, must deliver the same bodies,
// names, facets, colours, records, solids, events, completeness and results. The bodies read
// are then written both ways, binary and text, from facets: the same bytes, events and results.
#include "FuzzSupport.h"

#include "EventCapture.h"

#include <cstring>
#include <optional>

using namespace zevafuzz;

namespace {

// Range sizes in bytes, chosen by the input: a byte (a range at every byte), less than a record,
// about a text facet, and a few facets.
constexpr uint64_t kRangeBytes[] = {1, 7, 50, 64, 120, 250, 700, 4096};

// Everything a host can see of the two reads of one document.
struct Outcome {
  ZEVASTLFileFormat format = ZEVASTLFileFormatBinary;
  std::vector<std::string> names;
  std::vector<size_t> counts;
  std::vector<Facet> facets;
  bool bodiesComplete = false;
  bool bodiesDifferentColor = false;
  std::string header;
  std::vector<zevahost::CapturedEvent> bodyEvents;
  uint32_t bufferResult = 0;
  std::vector<uint8_t> records;
  std::vector<ZEVASTLSolidRange> solids;
  bool bufferComplete = false;
  bool bufferDifferentColor = false;
  std::vector<zevahost::CapturedEvent> bufferEvents;
};

Outcome ReadBothWays(const std::string& path, uint32_t threads) {
  Outcome out;
  zevahost::EventCapture bodyCapture;
  Document document = Made(
      zevahost::NewReadDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateReadDocument, path, {.threads = threads}),
      "no reading document");
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = document->GetAllSolidBodies();
  for (const ZEVASTLDatBody* body : bodies) {
    Check(body != nullptr, "a null body in the list");
    out.names.push_back(body->GetSolidBodyName().ToUtf8());
    out.counts.push_back(body->GetFacetCount());
  }
  out.facets = Flatten(bodies);
  out.format = document->GetFileFormat();
  out.bodiesComplete = document->IsLastReadComplete();
  document->PopulateEntities();
  out.bodiesDifferentColor = document->AtLeastOneFacetHasDifferentColor();
  out.header = document->GetLastReadHeader();
  out.bodyEvents = bodyCapture.Take();

  zevahost::EventCapture bufferCapture;
  const uint8_t* records = nullptr;
  uint64_t bytes = 0;
  uint64_t count = 0;
  out.bufferResult = document->GetFacetBuffer(records, bytes, count).Code();
  if (out.bufferResult == 0) {
    Check(bytes == count * ZEVASTLFormat::kRecordSize, "buffer size is not 50 bytes a record");
    if (bytes) out.records.assign(records, records + bytes);
  }
  out.solids = document->GetFacetBufferSolids();
  out.bufferComplete = document->IsLastReadComplete();
  document->PopulateEntities();
  out.bufferDifferentColor = document->AtLeastOneFacetHasDifferentColor();
  out.bufferEvents = bufferCapture.Take();
  return out;
}

bool SameEvents(const std::vector<zevahost::CapturedEvent>& a, const std::vector<zevahost::CapturedEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text != b[i].text || a[i].position != b[i].position) return false;
  return true;
}

// Bit for bit: both reads convert the same bytes by the same code, NaN payloads included.
bool SameFacets(const std::vector<Facet>& a, const std::vector<Facet>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(a[i].values, b[i].values, sizeof a[i].values) != 0 || a[i].color != b[i].color) return false;
  return true;
}

bool SameSolids(const std::vector<ZEVASTLSolidRange>& a, const std::vector<ZEVASTLSolidRange>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].first != b[i].first || a[i].count != b[i].count) return false;
  return true;
}

// The bytes of a file, empty when there is none.
std::string Contents(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[65536];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) bytes.append(block, got);
    std::fclose(file);
  }
  return bytes;
}

struct Written {
  uint32_t result = 0;
  std::string bytes;
  std::vector<zevahost::CapturedEvent> events;
};

// The bodies' facets, as new facets of the same values and colours, saved in form on threads.
Written WriteFacets(const std::vector<Facet>& facets, const std::vector<std::string>& names,
                    const std::vector<size_t>& counts, ZEVASTLFileFormat form, uint32_t threads) {
  const std::string path = Workspace::Get().Path("output.stl");
  ::unlink(path.c_str());
  Written out;
  zevahost::EventCapture capture;
  {
    Document writer = Made(zevahost::NewWriteDocumentAs<ZEVASTLDocument>(
                               &ZEVASTLCreateWriteDocument, path, {.form = form, .durable = false, .threads = threads}),
                           "no writing document");
    // The bodies as they were read, so that a text save writes their solids and names.
    ZEVADynamicArray<ZEVASTLDatBody> bodies;
    size_t next = 0;
    for (size_t b = 0; b < counts.size(); ++b) {
      auto* body = new ZEVASTLDatBody(ZEVAString::FromUtf8(names[b]));
      bodies.Add(body);
      for (size_t i = 0; i < counts[b]; ++i, ++next) {
        const double* v = facets[next].values;
        auto* facet = new ZEVASTLDatFacet(ZEVAVector(v[0], v[1], v[2]), ZEVAPoint3D(v[3], v[4], v[5]),
                                          ZEVAPoint3D(v[6], v[7], v[8]), ZEVAPoint3D(v[9], v[10], v[11]));
        ZEVARGBColor color = facets[next].color;
        ZEVARGBColor* colorPointer = color.IsValid() ? &color : nullptr;
        facet->SetColor(colorPointer);
        body->AddFacet(facet);
      }
    }
    writer->AddSolidBodies(bodies);
    out.result = writer->DoSave().Code();
  }
  out.bytes = Contents(path);
  out.events = capture.Take();
  return out;
}

}  // namespace

// The first byte: bits 0 and 1 as for every target (stringent check, colour translation), bits
// 2 to 4 the range size, bit 5 two threads or three.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  Workspace& workspace = Workspace::Get();
  ApplyOptions(data[0]);
  const uint64_t range = kRangeBytes[(data[0] >> 2) & 7];
  const uint32_t threads = (data[0] & 0x20) ? 3 : 2;
  const std::string path = workspace.Write("input.stl", data + 1, size - 1);

  ZEVASTLOptionDoc::SetParallelSplitForTesting(1, range);
  const Outcome sequential = ReadBothWays(path, 1);
  const Outcome parallel = ReadBothWays(path, threads);
  ZEVASTLOptionDoc::SetParallelSplitForTesting(0, 0);

  Check(sequential.format == parallel.format, "the reads took the file for different forms");
  Check(sequential.names == parallel.names, "the parallel read named its bodies otherwise");
  Check(sequential.counts == parallel.counts, "the parallel read put other numbers of facets in its bodies");
  Check(SameFacets(sequential.facets, parallel.facets), "the parallel read made other facets or colours");
  Check(sequential.bodiesComplete == parallel.bodiesComplete, "the bodies reads differ in completeness");
  Check(sequential.bodiesDifferentColor == parallel.bodiesDifferentColor, "the bodies reads differ in colour flag");
  Check(sequential.header == parallel.header, "the reads saw different headers");
  Check(SameEvents(sequential.bodyEvents, parallel.bodyEvents), "the bodies reads fired different events");
  Check(sequential.bufferResult == parallel.bufferResult, "the buffer reads differ in result");
  Check(sequential.records == parallel.records, "the parallel buffer read delivered other records");
  Check(SameSolids(sequential.solids, parallel.solids), "the buffer reads met different solids");
  Check(sequential.bufferComplete == parallel.bufferComplete, "the buffer reads differ in completeness");
  Check(sequential.bufferDifferentColor == parallel.bufferDifferentColor, "the buffer reads differ in colour flag");
  Check(SameEvents(sequential.bufferEvents, parallel.bufferEvents), "the buffer reads fired different events");

  ZEVASTLOptionDoc::SetParallelSplitForTesting(1, range);
  for (const ZEVASTLFileFormat form : {ZEVASTLFileFormatBinary, ZEVASTLFileFormatText}) {
    const Written one = WriteFacets(sequential.facets, sequential.names, sequential.counts, form, 1);
    const Written several = WriteFacets(sequential.facets, sequential.names, sequential.counts, form, threads);
    Check(one.result == several.result, "the writes differ in result");
    Check(one.bytes == several.bytes, "the parallel write wrote other bytes");
    Check(SameEvents(one.events, several.events), "the writes fired different events");
  }
  ZEVASTLOptionDoc::SetParallelSplitForTesting(0, 0);
  return 0;
}
