// Documents and facets for the benchmark suites, made the way a host makes them: through the
// host kit, with the factories of the plug-in the benchmarks link.
#pragma once

#include "DocumentHandle.h"
#include "ZEVADynamicArray.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLDocument.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zevabench {

using Document = zevahost::DocumentHandle<ZEVASTLDocument>;

// Loads the plug-in's options once per process, as the host's load hook does.
void LoadPlugin();

// A reading document on path, its reads on threads threads (0: one per core); empty when the kit
// made none.
Document NewReadDocument(const std::string& path, uint32_t threads = 1);
// A writing document on path in the text or the binary save mode, set through the user's option,
// flushing its save to the disk only when flush is true: the benchmarks time the writing, and a
// flush's cost depends on the disk and on what else waits to be written; its save on threads
// threads (0: one per core). Empty when the kit made none.
Document NewWriteDocument(const std::string& path, bool text, bool flush = false, uint32_t threads = 1);

// Facets with the values (and, where the word carries one, the colour) of 50-byte records; the
// caller owns them until it hands them to a document (zevaArrayDeleteAll frees those it keeps).
ZEVADynamicArray<ZEVASTLDatFacet> MakeFacets(const std::vector<uint8_t>& records);

// The facets of all bodies.
uint64_t CountFacets(const ZEVADynamicArray<ZEVASTLDatBody>& bodies);

}  // namespace zevabench
