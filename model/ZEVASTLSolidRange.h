// One named solid of a facet buffer: count records from record first on.
#pragma once

#include <cstdint>
#include <string>

struct ZEVASTLSolidRange {
  std::string name;
  uint64_t first = 0;
  uint64_t count = 0;
};
