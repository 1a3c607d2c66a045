// The representations of the plug-in's documents that the tool works through, as the bridge header
// declares them.
#pragma once

#include "ZevastlBridge.h"

#include "ZEVADocument.h"
#include "ZEVAReferenceCount.h"

#include <string>

namespace zevastl {

// The "Visualization" representation of a reading document, held by the handle (the document
// keeps its own reference too). Empty, with why saying it for a message that names the file, when
// the plug-in gives none, or one of another library than the bridge header's.
ZEVAHandle<ZevastlReadingRepresentation> ReadingRepresentation(ZEVADocument& document, std::string& why);
// The same for a writing document, whose representation takes another document's facets.
ZEVAHandle<ZevastlTransferRepresentation> TransferRepresentation(ZEVADocument& document, std::string& why);

// Whether records carry any colour: a default colour, or a binary facet whose word carries one in
// the file's convention. A text file's have none.
bool CarriesColor(const ZevastlFacetRecords& records);

}  // namespace zevastl
