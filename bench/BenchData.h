// Deterministic STL test files for the benchmarks and the comparison with other STL libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zevabench {

// Facets tile a gently waving height field, so that neighbouring facets share their vertices
// bit for bit, as in a scan or a CAD export: libraries that merge vertices meet the work they
// meet in real files. The same index gives the same facet in every file and on every run.
struct FacetValues {
  float values[12];  // normal x y z, then vertices 1, 2, 3, each x y z
  uint16_t attribute;
};

// Facet index of count; with colours the attribute word carries one of a few colours in the
// layout with red in the low bits (bit 15 clear), changing from band to band of the field.
FacetValues MakeFacet(uint64_t index, bool colours);

// count consecutive 50-byte binary records, starting at facet first.
std::vector<uint8_t> MakeRecords(uint64_t first, uint64_t count, bool colours);

enum class TextNumbers { Scientific, Fixed };  // as printed by "%e" and by "%.6f"

// The writers return false when the file cannot be written completely.

// A binary file of count facets. With colours the header carries the default-colour marker.
bool WriteBinaryFile(const std::string& path, uint64_t count, bool colours);

// A text file of one solid of count facets, numbers printed in the given style.
bool WriteTextFile(const std::string& path, uint64_t count, TextNumbers numbers);

// A binary file that announces count facets and has that length, but holds real records only in
// its first realBytes; the rest is a hole of the file system, so a file of a gigabyte costs
// neither disk nor page cache. For detection, which must not depend on the file's length.
bool WriteSparseBinaryFile(const std::string& path, uint64_t count, uint64_t realBytes);

// The same for a text file: real text for the first realBytes (at least the beginning of one
// facet), then a hole up to totalBytes.
bool WriteSparseTextFile(const std::string& path, uint64_t totalBytes, uint64_t realBytes);

}  // namespace zevabench
