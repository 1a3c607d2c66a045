// The one contract between the zevastl host and its representation library: what the host may
// ask of the representations that library makes for a reading and a writing document.
#pragma once

#include "ZEVARepresentation.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The host reaches the plug-in only through dlopen and the document's virtual operations. The
// facet content travels through the "Visualization" representation, which the plug-in loads from
// its own folder (libZEVASTLVisualization.so) when the host asks a document for it. The classes
// below are the host's view of the representations that library makes; their operations are
// virtual, so the host needs none of the library's symbols. Each class answers GetName with its
// own name, which the host compares before it casts: a representation of another library under
// the same type name is refused, not misread.

inline constexpr char kZevastlReadingName[] = "zevastl.reading.v3";
inline constexpr char kZevastlTransferName[] = "zevastl.transfer.v3";

// One solid of a read: count records from record first on.
struct ZevastlSolid {
  std::string name;
  uint64_t first = 0;
  uint64_t count = 0;
};

// The facets of a reading document as its facet buffer holds them, with what the read found
// about the file.
struct ZevastlFacetRecords {
  const uint8_t* data = nullptr;  // count 50-byte records, the document's: valid while it lives
  uint64_t count = 0;
  bool binary = false;
  std::string header;             // the 80 header bytes of a binary file, as they stand
  int32_t colorFormat = 2;        // how the attribute words carry colours: 0 RGB, 1 BGR, 2 none
  bool hasDefaultColor = false;   // the colour "COLOR=" gives facets without one
  std::array<int32_t, 4> defaultColor{};
  std::vector<ZevastlSolid> solids;  // in file order; one unnamed solid for a binary file
  bool complete = true;           // false when the read dropped a facet
};

// Changes a host makes to the records before the writing document takes them: count 50-byte
// records, the transfer's own copy. Must not throw.
using ZevastlRecordEdit = void (*)(uint8_t* records, uint64_t count, void* context) noexcept;

struct ZevastlTransferOptions {
  bool translateColors = true;  // the process-wide colour translation the read and write use
  // The source carries no colour at all (no default colour, no facet with a colour of its own):
  // without translation its records go out with attribute words 0, which every reader takes for
  // "no colour".
  bool uncolored = false;
  // When set, the facets go over as records whatever the forms (a text source's through its
  // facet buffer, as floats, its solids kept by name), and edit is called on them, with
  // editContext, after their colours were translated.
  ZevastlRecordEdit edit = nullptr;
  void* editContext = nullptr;
  // When not null, a text save writes every facet as one solid of this name.
  const char* solidName = nullptr;
  // When not null, a binary save's header begins with this text (which must pass
  // ZEVASTLFormat::HeaderTextProblem with the colour marker, or the transfer fails).
  const char* headerText = nullptr;
};


// Made for a reading document.
class ZevastlReadingRepresentation : public ZEVAExportRepresentation {
 public:
  using ZEVAExportRepresentation::ZEVAExportRepresentation;
  const char* GetName() const noexcept override { return kZevastlReadingName; }
  // Reads the document's file into its facet buffer; a failure code when it could not be read
  // (the read's events say why).
  virtual uint32_t ReadRecords(ZevastlFacetRecords& records) = 0;
  // After a successful ReadRecords of a text file: lines[i] becomes the line (from 1) where
  // facet facets[i] starts. A failure code for a binary file or an index out of range.
  virtual uint32_t FacetLines(const uint64_t* facets, uint64_t n, uint64_t* lines) = 0;
  // Whether a read of the document's file finds the binary form, by the reader's own detection
  // from the file's first bytes, without reading its facets; false for text and for a file whose
  // form cannot be told (a read then says why).
  virtual bool ReadsBinary() = 0;
};

// Made for a writing document.
class ZevastlTransferRepresentation : public ZEVAImportRepresentation {
 public:
  using ZEVAImportRepresentation::ZEVAImportRepresentation;
  const char* GetName() const noexcept override { return kZevastlTransferName; }
  // Reads source (a reading document of the same plug-in) and hands its facets and default
  // colour to this representation's writing document, by the fastest way that keeps them.
  // A failure code when the source could not be read.
  virtual uint32_t TakeFrom(ZEVADocument* source, const ZevastlTransferOptions& options) = 0;
  // The same with the records a ReadRecords of source already delivered, which are copied, so that
  // the file is not read again; source is read again only where the records cannot stand for it
  // (a text file written as text, whose doubles and solids they do not keep).
  virtual uint32_t TakeRecords(ZEVADocument* source, const ZevastlFacetRecords& records,
                               const ZevastlTransferOptions& options) = 0;
  // The facets the last TakeFrom or TakeRecords gave the writing document, which its save writes.
  virtual uint64_t Facets() const = 0;
  // Hands records of the host's own (made, not read: a repaired mesh) to this representation's
  // writing document as TakeFrom hands those of a reading document that holds them: records
  // describes them as ReadRecords would (their form, colour format, default colour and solids;
  // the header is not written), and is only read during the call. A text save writes the solids
  // as named solids when the records come from a text file, with the coordinates as floats. A
  // failure code when the document refuses them.
  virtual uint32_t TakeHostRecords(const ZevastlFacetRecords& records, const ZevastlTransferOptions& options) = 0;
  // Whether the writing document will write the text form, as its options and the environment
  // (OMX_SAVE_MODE) decided when it processed them.
  virtual bool WritesText() const = 0;
};

// The representation as the host's class when it names itself so, else null.
template <class Bridge, class Base>
Bridge* ZevastlBridgeCast(Base* representation, const char* name) noexcept {
  const char* given = representation ? representation->GetName() : nullptr;
  return given && std::strcmp(given, name) == 0 ? static_cast<Bridge*>(representation) : nullptr;
}
