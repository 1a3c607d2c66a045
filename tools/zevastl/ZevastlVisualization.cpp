// The "Visualization" representation library the zevastl host uses: it summarises a reading
// document and moves one document's facets into a writing document. The plug-in loads it from
// its own folder when a document is asked for that representation.
#include "ZevastlBridge.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVAEvent.h"
#include "ZEVAException.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLFmtRdr.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLTypedHandle.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

namespace {

// Counts the error events fired while it exists: the document reports a failed read through
// them, while its list of bodies is merely empty.
class ErrorCounter {
 public:
  ErrorCounter() : id_(ZEVAEventListeners::AddListener(&OnEvent, this)) {}
  ~ErrorCounter() { ZEVAEventListeners::RemoveListener(id_); }
  ErrorCounter(const ErrorCounter&) = delete;
  ErrorCounter& operator=(const ErrorCounter&) = delete;
  uint32_t Errors() const noexcept { return errors_.load(); }

 private:
  static void OnEvent(ZEVAEventKind kind, const char*, void* context) {
    if (kind == ZEVAEventKind::Error) ++static_cast<ErrorCounter*>(context)->errors_;
  }
  uint64_t id_;
  std::atomic<uint32_t> errors_{0};
};

struct Vec3 {
  double x, y, z;
};

Vec3 Minus(const ZEVAPoint3D& a, const ZEVAPoint3D& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 Cross(const Vec3& a, const Vec3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Vertices are the same when their coordinates are; a negative zero counts as zero.
struct VertexKey {
  double c[3];
  bool operator==(const VertexKey& o) const noexcept { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};

struct VertexHash {
  size_t operator()(const VertexKey& k) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (double d : k.c) {
      uint64_t bits;
      const double normalized = d + 0.0;
      std::memcpy(&bits, &normalized, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
      h ^= h >> 29;
    }
    return static_cast<size_t>(h);
  }
};

// Closed: every directed edge occurs once and its reverse occurs once, so each edge joins exactly
// two facets that run along it in opposite directions.
bool IsClosed(const std::vector<const ZEVASTLDatFacet*>& facets) {
  if (facets.empty()) return false;
  std::unordered_map<VertexKey, uint32_t, VertexHash> ids;
  ids.reserve(facets.size());
  std::vector<std::pair<uint32_t, uint32_t>> edges;
  edges.reserve(facets.size() * 3);
  for (const ZEVASTLDatFacet* facet : facets) {
    ZEVAPoint3D v[3];
    facet->GetVertices(v[0], v[1], v[2]);
    uint32_t id[3];
    for (int i = 0; i < 3; ++i) {
      const VertexKey key{{v[i][0] + 0.0, v[i][1] + 0.0, v[i][2] + 0.0}};
      id[i] = ids.try_emplace(key, static_cast<uint32_t>(ids.size())).first->second;
    }
    for (int i = 0; i < 3; ++i) {
      if (id[i] == id[(i + 1) % 3]) return false;
      edges.emplace_back(id[i], id[(i + 1) % 3]);
    }
  }
  std::sort(edges.begin(), edges.end());
  if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
  return std::all_of(edges.begin(), edges.end(), [&](const std::pair<uint32_t, uint32_t>& e) {
    return std::binary_search(edges.begin(), edges.end(), std::make_pair(e.second, e.first));
  });
}

// Sums millions of terms without the error of plain addition growing with their number.
class CompensatedSum {
 public:
  void Add(double term) noexcept {
    const double total = sum_ + term;
    compensation_ += std::fabs(sum_) >= std::fabs(term) ? (sum_ - total) + term : (term - total) + sum_;
    sum_ = total;
  }
  double Value() const noexcept { return sum_ + compensation_; }

 private:
  double sum_ = 0.0;
  double compensation_ = 0.0;
};

void Measure(const std::vector<const ZEVASTLDatFacet*>& facets, ZevastlSummary& summary) {
  for (const ZEVASTLDatFacet* facet : facets) {
    ZEVAPoint3D v[3];
    facet->GetVertices(v[0], v[1], v[2]);
    for (const ZEVAPoint3D& p : v) {
      for (int k = 0; k < 3; ++k) {
        summary.minimum[k] = summary.hasBounds ? std::min(summary.minimum[k], p[k]) : p[k];
        summary.maximum[k] = summary.hasBounds ? std::max(summary.maximum[k], p[k]) : p[k];
      }
      summary.hasBounds = true;
    }
  }
  // Tetrahedra are measured from the middle of the box rather than the origin, which keeps the
  // sum exact enough for a mesh that lies far from the origin.
  const ZEVAPoint3D middle((summary.minimum[0] + summary.maximum[0]) / 2, (summary.minimum[1] + summary.maximum[1]) / 2,
                           (summary.minimum[2] + summary.maximum[2]) / 2);
  CompensatedSum area, volume;
  for (const ZEVASTLDatFacet* facet : facets) {
    ZEVAPoint3D v[3];
    facet->GetVertices(v[0], v[1], v[2]);
    const Vec3 n = Cross(Minus(v[1], v[0]), Minus(v[2], v[0]));
    area.Add(0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z));
    const Vec3 a = Minus(v[0], middle);
    const Vec3 c = Cross(Minus(v[1], middle), Minus(v[2], middle));
    volume.Add((a.x * c.x + a.y * c.y + a.z * c.z) / 6.0);
  }
  summary.area = area.Value();
  summary.closed = IsClosed(facets);
  summary.volume = summary.closed ? volume.Value() : 0.0;
}

class SummaryRepresentation final : public ZevastlSummaryRepresentation {
 public:
  using ZevastlSummaryRepresentation::ZevastlSummaryRepresentation;

  uint32_t Summarize(ZevastlSummary& summary) override {
    try {
      auto* document = static_cast<ZEVASTLDocument*>(GetDocument());
      ErrorCounter errors;
      const ZEVADynamicArray<ZEVASTLDatBody> bodies = document->GetAllSolidBodies();
      if (errors.Errors() > 0) return ZEVAResultCode::Failure;
      summary = ZevastlSummary();
      summary.binary = document->GetFileFormat() != ZEVASTLFileFormatText;
      if (summary.binary) summary.header = ReadHeader(*document);
      summary.colorFormat = document->GetColorFormat();
      ZEVARGBColor defaultColor;
      document->GetDefaultColor(defaultColor);
      if ((summary.hasDefaultColor = defaultColor.IsValid()))
        summary.defaultColor = {defaultColor.Red(), defaultColor.Green(), defaultColor.Blue(), defaultColor.Alpha()};
      summary.differentColors = document->AtLeastOneFacetHasDifferentColor();
      std::vector<const ZEVASTLDatFacet*> facets;
      for (const ZEVASTLDatBody* body : bodies) {
        if (!body) continue;
        summary.solids.push_back({body->GetSolidBodyName().ToUtf8(), body->GetFacetCount()});
        for (size_t i = 0; i < body->GetFacetCount(); ++i) {
          const ZEVASTLDatFacet* facet = body->GetFacet(i);
          if (!facet) continue;
          facets.push_back(facet);
          if (facet->HasColor()) ++summary.coloredFacets;
        }
      }
      summary.facets = facets.size();
      Measure(facets, summary);
      return ZEVAResultCode::Success;
    } catch (const std::bad_alloc&) {
      return ZEVAResultCode::Failure;
    }
  }

  uint32_t ReadRecords(ZevastlFacetRecords& records) override {
    auto* document = static_cast<ZEVASTLDocument*>(GetDocument());
    const uint8_t* data = nullptr;
    uint64_t size = 0, count = 0;
    const ZEVAResult read = document->GetFacetBuffer(data, size, count);
    if (read.IsFailure()) return read.Code();
    records = ZevastlFacetRecords();
    records.data = data;
    records.count = count;
    records.colorFormat = document->GetColorFormat();
    ZEVARGBColor defaultColor;
    document->GetDefaultColor(defaultColor);
    if ((records.hasDefaultColor = defaultColor.IsValid()))
      records.defaultColor = {defaultColor.Red(), defaultColor.Green(), defaultColor.Blue(), defaultColor.Alpha()};
    return ZEVAResultCode::Success;
  }

 private:
  static std::string ReadHeader(ZEVASTLDocument& document) {
    ZEVAFileHandle file = document.GetFileHandle();
    if (!file.IsValid()) return {};
    try {
      ZEVABufferHandle buffer(new ZEVADefaultBinaryBuffer(file, false));
      char header[ZEVASTLFormat::kHeaderSize];
      buffer->ReadBytes(header, sizeof header);
      file->Close();
      return std::string(header, sizeof header);
    } catch (const ZEVAException&) {
      file->Close();
      return {};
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
    if (color.IsValid()) {
      // The read colour holds 5-bit channels times 8; they go back into the word unchanged.
      converted = static_cast<uint16_t>((color.Red() / 8) | ((color.Green() / 8) << 5) | ((color.Blue() / 8) << 10));
    }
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

class TransferRepresentation final : public ZevastlTransferRepresentation {
 public:
  using ZevastlTransferRepresentation::ZevastlTransferRepresentation;

  uint32_t TakeFrom(ZEVADocument* sourceDocument, const ZevastlTransferOptions& options) override {
    try {
      auto* target = static_cast<ZEVASTLDocument*>(GetDocument());
      auto* source = static_cast<ZEVASTLDocument*>(sourceDocument);
      if (!target || !source) return ZEVAResultCode::Failure;
      if (target->GetFileFormat() != ZEVASTLFileFormatText) return TakeBuffer(*source, *target, options);
      // A text source keeps its doubles and its solids through facet objects; a binary source's
      // floats go as records, written as floats. A source whose form cannot be told takes the
      // first way, whose read then reports why.
      if (!IsBinaryFile(*source)) return TakeBodies(*source, *target);
      target->SetTextPrecision(ZEVASTLTextPrecisionFloat);
      return TakeBuffer(*source, *target, options);
    } catch (const std::bad_alloc&) {
      return ZEVAResultCode::Failure;
    }
  }

 private:
  // Text output carries no colour, so the bodies go over as they were read, names included.
  static uint32_t TakeBodies(ZEVASTLDocument& source, ZEVASTLDocument& target) {
    ErrorCounter errors;
    const ZEVADynamicArray<ZEVASTLDatBody> bodies = source.GetAllSolidBodies();
    if (errors.Errors() > 0) return ZEVAResultCode::Failure;
    ZEVADynamicArray<ZEVASTLDatBody> copies;
    copies.Reserve(bodies.Count());
    try {
      for (const ZEVASTLDatBody* body : bodies)
        if (body) copies.Add(new ZEVASTLDatBody(*body));
    } catch (...) {
      for (ZEVASTLDatBody* copy : copies) delete copy;
      throw;
    }
    target.AddSolidBodies(copies);
    return ZEVAResultCode::Success;
  }

  // The records go as they stand; only attribute words that the written header would make mean
  // something else are rewritten, and only when it announces colours.
  static uint32_t TakeBuffer(ZEVASTLDocument& source, ZEVASTLDocument& target, const ZevastlTransferOptions& options) {
    const uint8_t* data = nullptr;
    uint64_t size = 0, count = 0;
    const ZEVAResult read = source.GetFacetBuffer(data, size, count);
    if (read.IsFailure()) return read.Code();
    const uint64_t bytes = count * ZEVASTLFormat::kRecordSize;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes ? bytes : 1]);
    if (bytes) std::memcpy(copy.get(), data, bytes);
    const bool binaryTarget = target.GetFileFormat() != ZEVASTLFileFormatText;
    if (options.translateColors && binaryTarget) {
      if (source.GetFileFormat() == ZEVASTLFileFormatText) {
        // A text file has no colours: every facet takes the default colour.
        ConvertAttributes(copy.get(), count, ZEVASTLColorFormatUndetermined);
      } else {
        const ZEVASTLColorFormat format = source.GetColorFormat();
        if (format != ZEVASTLColorFormatRGB) ConvertAttributes(copy.get(), count, format);
        ZEVARGBColor defaultColor;
        source.GetDefaultColor(defaultColor);
        if (defaultColor.IsValid()) target.SetDefaultColor(defaultColor);
      }
    }
    if (target.SetFacetBuffer(copy.get(), bytes, count).IsFailure()) return ZEVAResultCode::Failure;
    copy.release();
    return ZEVAResultCode::Success;
  }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t ZEVACreateSTLVisualizationExporter(
    ZEVADocument* document, ZEVAExportRepresentation** representation) {
  if (!representation) return ZEVAResultCode::InvalidArgument;
  *representation = nullptr;
  if (!document || !document->IsReading()) return ZEVAResultCode::Failure;
  *representation = new (std::nothrow) SummaryRepresentation(document);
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
