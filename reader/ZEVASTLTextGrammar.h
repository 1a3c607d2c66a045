// The text form of the data section, solid by solid: one grammar, read into bodies of facets, into
// 50-byte records, or into the places of chosen facets.
#pragma once

#include "ZEVABuffer.h"
#include "ZEVADynamicArray.h"
#include "ZEVAResult.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLSolidRange.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class ZEVADefaultTxtBuffer;

// The grammar is the one ZEVASTLDatSectionRdr.h describes; the three reads differ only in what they
// keep, so they accept the same files and keep, pass over and drop the same facets. Each starts with text (buffer's
// text buffer) at the first solid's keyword and leaves it wherever the read ended. A read the file
// cannot meet throws ZEVAException, one that memory cannot meet std::bad_alloc; whatever was
// handed out before stays the caller's. With a thread count other than 1 and a file from the
// parallel threshold on, ReadBodies and ReadRecords first read runs of facets ahead in ranges on
// those threads, and take them over where the read reaches them; what they deliver and fire is
// what they would on one thread. FindFacets always reads on the calling thread.
namespace ZEVASTLTextGrammar {

// File mode: each solid with facets becomes a body, named by its solid line, added to bodies,
// which owns it. Problems go out as events, errors under the stringent check (which then fails the
// read: 0x1000001) and warnings otherwise; complete turns false when a facet is dropped or
// anything else is passed over.
ZEVAResult ReadBodies(const ZEVABufferHandle& buffer, ZEVADefaultTxtBuffer& text, bool stringent, bool& complete,
                      ZEVADynamicArray<ZEVASTLDatBody>& bodies);

// Buffer mode: every facet of every solid as the next record, with the events and results of
// ReadBodies. On success records becomes one new array of exactly 50 * count bytes (allocated also
// for no facet), which the caller releases with delete[], and solids gets the kept solids as
// ranges of it; on failure records and count are untouched.
ZEVAResult ReadRecords(const ZEVABufferHandle& buffer, ZEVADefaultTxtBuffer& text, bool stringent, bool& complete,
                       std::vector<ZEVASTLSolidRange>& solids, uint8_t*& records, uint64_t& count);

// Finding facets again, without events and without the stringent check: wanted holds (index, slot)
// pairs sorted by index, indices counted over all facets of the file in order, and offsets[slot]
// receives the offset of the "facet" keyword of that facet. The read stops at the last one wanted;
// a slot of a facet the file does not hold is left as it was. 0: without the stringent check the
// grammar fails no file, it only ends early.
ZEVAResult FindFacets(const ZEVABufferHandle& buffer, ZEVADefaultTxtBuffer& text,
                      const std::vector<std::pair<uint64_t, size_t>>& wanted, uint64_t* offsets);

}  // namespace ZEVASTLTextGrammar
