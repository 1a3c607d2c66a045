// The raw limits of the machine that the comparison sets every library against, measured the way
// the libraries are: one operation in a fresh process, timed and reported.
#include "DriverReport.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include <sys/mman.h>

namespace {

using zevacompare::Measurement;

constexpr uint64_t kDataOffset = 84;
constexpr uint64_t kRecordSize = 50;
// A block as large as the library's own buffers read and write at a time.
constexpr size_t kBlock = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

int Usage() {
  std::fprintf(stderr,
               "usage: zevastl_compare_limits fread|fread-huge-pages INPUT\n"
               "       zevastl_compare_limits from-chars TEXT-INPUT\n"
               "       zevastl_compare_limits fwrite BINARY-INPUT OUTPUT\n"
               "       zevastl_compare_limits to-chars BINARY-INPUT\n");
  return 2;
}

uint64_t FacetsOfBinary(uint64_t size) { return size >= kDataOffset ? (size - kDataOffset) / kRecordSize : 0; }

// The least any reader into memory must do: get fresh memory for the whole file and copy the file
// into it in one call. Fresh memory costs a page fault for every page the copy touches; with huge
// pages (where the kernel gives them on request) a fault serves 2 MiB instead of 4 KiB, which is
// the second form of this limit.
int Fread(const char* input, bool hugePages) {
  Measurement m;
  m.Start();
  std::FILE* f = std::fopen(input, "rb");
  if (!f) return 1;
  std::fseek(f, 0, SEEK_END);
  const long length = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
  unsigned char* data = nullptr;
  std::unique_ptr<unsigned char[]> owned;
  void* mapped = MAP_FAILED;
  if (hugePages) {
    // Huge pages only fill whole aligned 2 MiB stretches: the start is aligned by hand.
    mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return 1;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(mapped) + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    data = reinterpret_cast<unsigned char*>(start);
    madvise(data, size, MADV_HUGEPAGE);
  } else {
    owned.reset(new unsigned char[size]);
    data = owned.get();
  }
  const size_t read = std::fread(data, 1, size, f);
  std::fclose(f);
  m.Stop();
  m.Print(read == size ? FacetsOfBinary(size) : 0);
  if (hugePages) munmap(mapped, size + kHugePage);
  return read == size ? 0 : 1;
}

// White space of the text form is tab, line feed, carriage return and blank; every byte up to the
// blank counts, which is one compare.
bool IsSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The least any text reader must do: read the file block by block, split it at white space and
// convert every number with std::from_chars, which finds the number's end itself. Keywords are
// skipped, not compared; the values are summed, not stored.
int FromChars(const char* input) {
  Measurement m;
  m.Start();
  std::FILE* f = std::fopen(input, "rb");
  if (!f) return 1;
  std::vector<char> block(2 * kBlock);
  size_t kept = 0;  // the unfinished last token of the previous block
  uint64_t numbers = 0;
  double sum = 0;
  bool bad = false;
  for (;;) {
    const size_t got = std::fread(block.data() + kept, 1, kBlock, f);
    const bool last = got == 0;
    char* const begin = block.data();
    char* end = begin + kept + got;
    // Tokens are taken up to the last white space only, so none is cut by the block's end.
    char* stop = end;
    if (!last) {
      while (stop > begin && !IsSpace(stop[-1])) --stop;
    }
    const char* p = begin;
    while (p < stop) {
      if (IsSpace(*p)) {
        ++p;
        continue;
      }
      const char c = *p;
      if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
        double value = 0;
        const auto [ptr, ec] = std::from_chars(c == '+' ? p + 1 : p, stop, value);
        if (ec != std::errc() || (ptr < stop && !IsSpace(*ptr))) bad = true;
        sum += value;
        ++numbers;
        p = ptr;
      } else {
        while (p < stop && !IsSpace(*p)) ++p;
      }
    }
    kept = static_cast<size_t>(end - stop);
    if (kept > kBlock) bad = true;
    if (last || bad) break;
    std::memmove(begin, stop, kept);
  }
  std::fclose(f);
  m.Stop();
  if (bad) return 1;
  // The sum keeps the conversions from being optimised away.
  std::fprintf(stderr, "checksum %g\n", sum);
  m.Print(numbers / 12);
  return 0;
}

// The least any writer of a buffer must do: write it to the file in one call.
int Fwrite(const char* input, const char* output) {
  unsigned char* data = nullptr;
  uint64_t size = 0;
  if (!zevacompare::LoadFile(input, data, size)) return 1;
  std::unique_ptr<unsigned char[]> owned(data);
  Measurement m;
  m.Start();
  std::FILE* f = std::fopen(output, "wb");
  if (!f) return 1;
  const size_t written = std::fwrite(data, 1, size, f);
  const bool closed = std::fclose(f) == 0;
  m.Stop();
  const bool ok = written == size && closed;
  m.Print(ok ? FacetsOfBinary(size) : 0);
  return ok ? 0 : 1;
}

// The least any text writer must do: convert every number of the file, as the double it reads
// back to, with std::to_chars (shortest form) into memory, with one separator each.
int ToChars(const char* input) {
  unsigned char* data = nullptr;
  uint64_t size = 0;
  if (!zevacompare::LoadFile(input, data, size)) return 1;
  std::unique_ptr<unsigned char[]> owned(data);
  const uint64_t facets = FacetsOfBinary(size);
  std::vector<float> values(facets * 12);
  for (uint64_t i = 0; i < facets; ++i)
    std::memcpy(values.data() + 12 * i, data + kDataOffset + i * kRecordSize, 12 * sizeof(float));
  std::vector<char> block(kBlock);
  uint64_t characters = 0;
  Measurement m;
  m.Start();
  char* out = block.data();
  char* const limit = block.data() + kBlock - 64;
  for (const float value : values) {
    if (out > limit) {
      characters += static_cast<uint64_t>(out - block.data());
      out = block.data();
    }
    out = std::to_chars(out, limit + 63, static_cast<double>(value)).ptr;
    *out++ = ' ';
  }
  characters += static_cast<uint64_t>(out - block.data());
  m.Stop();
  m.Print(facets, characters);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* op = argv[1];
  if (std::strcmp(op, "fread") == 0) return Fread(argv[2], false);
  if (std::strcmp(op, "fread-huge-pages") == 0) return Fread(argv[2], true);
  if (std::strcmp(op, "from-chars") == 0) return FromChars(argv[2]);
  if (std::strcmp(op, "to-chars") == 0) return ToChars(argv[2]);
  if (std::strcmp(op, "fwrite") == 0 && argc > 3) return Fwrite(argv[2], argv[3]);
  return Usage();
}
