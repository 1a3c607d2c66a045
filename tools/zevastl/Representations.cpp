// Asking the plug-in's documents for the representations of the tool's bridge.
#include "Representations.h"

#include "ZEVARepType.h"
#include "ZEVASTLFormat.h"

namespace zevastl {

namespace {

// Asks a document for its representation of one type name and narrows it to the class the bridge
// header declares, for reading and for writing documents. Both functions pass the document's
// result through one helper, whose message in why tells a missing representation from one of
// another class. A separate check looks for colour in facet records.
constexpr char kType[] = "Visualization";
constexpr char kNone[] = "the plug-in could not load its Visualization representation";
constexpr char kOther[] = "the plug-in's Visualization representation is not the one this program was built with";

// The bridge's class of the representation the document made, or null with why set.
template <class Bridge, class Made>
ZEVAHandle<Bridge> Bridged(bool made, Made* representation, const char* name, std::string& why) {
  if (!made || !representation) {
    why = kNone;
    return {};
  }
  // A null from the cast gives an empty handle with why set; on success why stays as the caller
  // had it.
  Bridge* bridged = ZevastlBridgeCast<Bridge>(representation, name);
  if (!bridged) why = kOther;
  return bridged;
}

}  // namespace

ZEVAHandle<ZevastlReadingRepresentation> ReadingRepresentation(ZEVADocument& document, std::string& why) {
  ZEVARepType type(kType);
  ZEVAExportRepresentation* representation = nullptr;
  const bool made = document.GetQuorvalExportRep(type, representation).IsSuccess();
  return Bridged<ZevastlReadingRepresentation>(made, representation, kZevastlReadingName, why);
}

ZEVAHandle<ZevastlTransferRepresentation> TransferRepresentation(ZEVADocument& document, std::string& why) {
  ZEVARepType type(kType);
  ZEVAImportRepresentation* representation = nullptr;
  const bool made = document.GetQuorvalImportRep(type, representation).IsSuccess();
  return Bridged<ZevastlTransferRepresentation>(made, representation, kZevastlTransferName, why);
}

bool CarriesColor(const ZevastlFacetRecords& records) {
  if (!records.binary) return false;
  // A default colour settles the answer even with zero facets; otherwise the scan stops at the
  // first attribute word that decodes to a valid colour.
  if (records.hasDefaultColor) return true;
  const auto format = static_cast<ZEVASTLColorFormat>(records.colorFormat);
  for (uint64_t i = 0; i < records.count; ++i) {
    const uint8_t* record = records.data + i * ZEVASTLFormat::kRecordSize;
    if (ZEVASTLFormat::DecodeAttribute(ZEVASTLFormat::LoadLE16(record + ZEVASTLFormat::kAttributeOffset), format)
            .IsValid())
      return true;
  }
  return false;
}

}  // namespace zevastl
