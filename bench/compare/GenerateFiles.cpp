// Makes the comparison's input files, the same bytes on every run.
#include "BenchData.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Command-line front end that picks a writer by its first argument and passes it the path and the
// numbers. The soup kind is built here, the others by the BenchData writers. Wrong usage exits
// with 2, a failed write with 1, success with 0.
int Usage() {
  std::fprintf(stderr,
               "usage: zevastl_compare_gen binary|colours|soup|text-e|text-f PATH FACETS\n"
               "       zevastl_compare_gen sparse-binary PATH FACETS REAL-BYTES\n"
               "       zevastl_compare_gen sparse-text PATH TOTAL-BYTES REAL-BYTES\n");
  return 2;
}

// A binary file of count facets that share no vertex: three pseudo-random corners each, the same
// on every run. The hardest case for the examination of vertices and edges.
bool WriteSoupFile(const std::string& path, uint64_t count) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  unsigned char header[84] = {};
  std::memcpy(header, "soup of unshared facets", 23);
  // The count follows the 80 header bytes with its lowest byte first: 1000 becomes E8 03 00 00.
  for (int i = 0; i < 4; ++i) header[80 + i] = static_cast<unsigned char>(count >> (8 * i));
  bool ok = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  // The seed must not be zero, or the xorshift steps below would yield zero for ever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 24 bits fit a float exactly; divided by 2^24 they give at least 0 and less than 1,
    // so coordinates stay below 100.
    return static_cast<float>(state >> 40) / static_cast<float>(1u << 24) * 100.0f;
  };
  std::vector<unsigned char> block;
  for (uint64_t done = 0; ok && done < count;) {
    // A block holds at most 65,536 records, which bounds the memory: 100,000 facets take two
    // rounds, of 65,536 and 34,464.
    const uint64_t n = std::min<uint64_t>(count - done, 1 << 16);
    // Zeroing leaves the normal (bytes 0 to 11) and the attribute word (48 and 49) at 0; the loop
    // fills only bytes 12 to 47.
    block.assign(n * 50, 0);
    for (uint64_t i = 0; i < n; ++i) {
      for (int k = 3; k < 12; ++k) {
        const float value = next();
        std::memcpy(&block[i * 50 + 4 * k], &value, 4);
      }
    }
    ok = std::fwrite(block.data(), 1, block.size(), file) == block.size();
    done += n;
  }
  // fclose comes first so that the file is closed even after a failed write; its result counts
  // because buffered bytes may fail only then.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string kind = argv[1];
  const std::string path = argv[2];
  // For sparse-text this is the total length in bytes, not a facet count.
  const uint64_t n = std::strtoull(argv[3], nullptr, 10);
  const uint64_t real = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
  bool written = false;
  if (kind == "binary") written = zevabench::WriteBinaryFile(path, n, false);
  else if (kind == "colours") written = zevabench::WriteBinaryFile(path, n, true);
  else if (kind == "soup") written = WriteSoupFile(path, n);
  else if (kind == "text-e") written = zevabench::WriteTextFile(path, n, zevabench::TextNumbers::Scientific);
  else if (kind == "text-f") written = zevabench::WriteTextFile(path, n, zevabench::TextNumbers::Fixed);
  else if (kind == "sparse-binary" && argc > 4) written = zevabench::WriteSparseBinaryFile(path, n, real);
  else if (kind == "sparse-text" && argc > 4) written = zevabench::WriteSparseTextFile(path, n, real);
  else return Usage();
  if (!written) {
    std::fprintf(stderr, "zevastl_compare_gen: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
