// Makes the comparison's input files, the same bytes on every run.
#include "BenchData.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zevastl_compare_gen binary|colours|text-e|text-f PATH FACETS\n"
               "       zevastl_compare_gen sparse-binary PATH FACETS REAL-BYTES\n"
               "       zevastl_compare_gen sparse-text PATH TOTAL-BYTES REAL-BYTES\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return Usage();
  const std::string kind = argv[1];
  const std::string path = argv[2];
  const uint64_t n = std::strtoull(argv[3], nullptr, 10);
  const uint64_t real = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 0;
  bool written = false;
  if (kind == "binary") written = zevabench::WriteBinaryFile(path, n, false);
  else if (kind == "colours") written = zevabench::WriteBinaryFile(path, n, true);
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
