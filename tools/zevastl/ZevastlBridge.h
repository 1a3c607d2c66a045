// What the zevastl host asks of its representation library: a summary of a reading document and
// the transfer of one document's facets into a writing document.
#pragma once

#include "ZEVARepresentation.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The host reaches the plug-in only through dlopen and the document's virtual operations. The
// facet content travels through the "Visualization" representation, which the plug-in loads from
// its own folder (libZEVASTLVisualization.so) when the host asks a document for it. The two
// classes below are the host's view of the representations that library makes; their
// operations are virtual, so the host needs none of the library's symbols.

struct ZevastlSolidSummary {
  std::string name;
  uint64_t facets = 0;
};

struct ZevastlSummary {
  bool binary = false;
  std::string header;          // the 80 header bytes of a binary file, as they stand
  uint64_t facets = 0;
  std::vector<ZevastlSolidSummary> solids;
  int32_t colorFormat = 2;     // 0 RGB, 1 BGR, 2 none
  bool hasDefaultColor = false;
  std::array<int32_t, 4> defaultColor{};
  bool differentColors = false;
  uint64_t coloredFacets = 0;
  bool hasBounds = false;
  std::array<double, 3> minimum{};
  std::array<double, 3> maximum{};
  double area = 0.0;
  bool closed = false;         // every edge shared by exactly two facets, in opposite directions
  double volume = 0.0;         // signed: positive when the normals follow the vertex order outwards
};

// The facets of a reading document as its facet buffer holds them.
struct ZevastlFacetRecords {
  const uint8_t* data = nullptr;  // count 50-byte records, the document's: valid while it lives
  uint64_t count = 0;
  int32_t colorFormat = 2;        // how the attribute words carry colours: 0 RGB, 1 BGR, 2 none
  bool hasDefaultColor = false;   // the colour "COLOR=" gives facets without one
  std::array<int32_t, 4> defaultColor{};
};

struct ZevastlTransferOptions {
  bool translateColors = true;  // the process-wide colour translation the read and write use
};

// Made for a reading document.
class ZevastlSummaryRepresentation : public ZEVAExportRepresentation {
 public:
  using ZEVAExportRepresentation::ZEVAExportRepresentation;
  // Reads the document's file and summarises it; a failure code when it could not be read.
  virtual uint32_t Summarize(ZevastlSummary& summary) = 0;
  // Reads the document's file into its facet buffer; a failure code when it could not be read.
  virtual uint32_t ReadRecords(ZevastlFacetRecords& records) = 0;
};

// Made for a writing document.
class ZevastlTransferRepresentation : public ZEVAImportRepresentation {
 public:
  using ZEVAImportRepresentation::ZEVAImportRepresentation;
  // Reads source (a reading document of the same plug-in) and hands its facets and default
  // colour to this representation's writing document, by the fastest way that keeps them.
  // A failure code when the source could not be read.
  virtual uint32_t TakeFrom(ZEVADocument* source, const ZevastlTransferOptions& options) = 0;
};
