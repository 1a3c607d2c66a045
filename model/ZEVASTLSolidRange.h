// One solid of a facet buffer: its name and the records that hold its facets.
#pragma once

#include <cstdint>
#include <string>

// Records first to first + count - 1 of the buffer belong to the solid; the name is UTF-8, as the
// solid's body would be named.
struct ZEVASTLSolidRange {
  std::string name;
  uint64_t first = 0;
  uint64_t count = 0;
};
