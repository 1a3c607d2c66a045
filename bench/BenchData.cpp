// Deterministic STL test files for the benchmarks and the comparison with other STL libraries.
#include "BenchData.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

namespace zevabench {
namespace {

// Cells per row of the height field. Two facets per cell; 2,000,000 facets make a square of
// 1,000 by 1,000 cells of 0.1, so coordinates mostly print with two digits before the point,
// as millimetre coordinates of a part do.
constexpr uint64_t kCellsPerRow = 1000;
constexpr double kSpacing = 0.1;
constexpr size_t kRecordSize = 50;
constexpr size_t kHeaderSize = 80;
constexpr size_t kChunkFacets = 64 * 1024;

// No letter C in either case: a header with one but no colour marker announces the other colour
// convention, which the plain file must not.
constexpr std::string_view kPlainHeader = "STL test mesh";
constexpr std::string_view kColourHeader = "STL test mesh COLOR=";
constexpr std::array<uint8_t, 4> kDefaultColour = {200, 200, 200, 255};
constexpr std::string_view kSolidName = "mesh";

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

struct Vertex {
  double x, y, z;
};

Vertex GridVertex(uint64_t i, uint64_t j) {
  const double x = kSpacing * static_cast<double>(i);
  const double y = kSpacing * static_cast<double>(j);
  // A little noise, so that numbers do not repeat and print with all their digits.
  const double jitter = static_cast<double>(Mix(i * 1000003u + j) & 0xFFFF) / 65536.0 * 0.01;
  const double z = 20.0 + 5.0 * std::sin(0.07 * static_cast<double>(i)) * std::cos(0.05 * static_cast<double>(j)) + jitter;
  // Values are rounded to float here, so that every file of the same index holds the same floats.
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

void StoreLE32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

void StoreRecord(uint8_t* p, const FacetValues& facet) {
  for (size_t i = 0; i < 12; ++i) StoreLE32(p + 4 * i, std::bit_cast<uint32_t>(facet.values[i]));
  p[48] = static_cast<uint8_t>(facet.attribute & 0xFF);
  p[49] = static_cast<uint8_t>(facet.attribute >> 8);
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool Put(std::FILE* f, const void* data, size_t size) { return std::fwrite(data, 1, size, f) == size; }

bool Finish(FilePtr file) {
  std::FILE* f = file.release();
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  return (std::fclose(f) == 0) && flushed;
}

void BinaryHeader(uint8_t (&header)[kHeaderSize + 4], uint64_t count, bool colours) {
  std::memset(header, ' ', kHeaderSize);
  const std::string_view text = colours ? kColourHeader : kPlainHeader;
  std::memcpy(header, text.data(), text.size());
  if (colours) std::memcpy(header + text.size(), kDefaultColour.data(), kDefaultColour.size());
  StoreLE32(header + kHeaderSize, static_cast<uint32_t>(count));
}

// Appends one facet in the text form, numbers printed like printf's "%e" or "%.6f": to_chars
// with a precision rounds exactly as printf does, and is much faster.
char* AppendTextFacet(char* out, const FacetValues& facet, TextNumbers numbers) {
  const std::chars_format format = numbers == TextNumbers::Scientific ? std::chars_format::scientific : std::chars_format::fixed;
  auto put = [&out](std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    out += s.size();
  };
  auto three = [&](size_t first) {
    for (size_t i = first; i < first + 3; ++i) {
      *out++ = ' ';
      // 64 bytes hold any float printed with six decimals.
      out = std::to_chars(out, out + 64, static_cast<double>(facet.values[i]), format, 6).ptr;
    }
    *out++ = '\n';
  };
  put("  facet normal");
  three(0);
  put("    outer loop\n");
  for (size_t v = 0; v < 3; ++v) {
    put("      vertex");
    three(3 + 3 * v);
  }
  put("    endloop\n  endfacet\n");
  return out;
}

// Room for one text facet: fixed keywords plus twelve numbers of at most 64 characters.
constexpr size_t kTextFacetRoom = 128 + 12 * 66;

}  // namespace

FacetValues MakeFacet(uint64_t index, bool colours) {
  const uint64_t cell = index / 2;
  const uint64_t i = cell % kCellsPerRow;
  const uint64_t j = cell / kCellsPerRow;
  const Vertex a = GridVertex(i, j);
  const Vertex b = GridVertex(i + 1, j);
  const Vertex c = GridVertex(i + 1, j + 1);
  const Vertex d = GridVertex(i, j + 1);
  const bool lower = index % 2 == 0;
  const Vertex v1 = a;
  const Vertex v2 = lower ? b : c;
  const Vertex v3 = lower ? c : d;
  const double ux = v2.x - v1.x, uy = v2.y - v1.y, uz = v2.z - v1.z;
  const double wx = v3.x - v1.x, wy = v3.y - v1.y, wz = v3.z - v1.z;
  double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
  const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
  if (length > 0) {
    nx /= length;
    ny /= length;
    nz /= length;
  }
  FacetValues facet{};
  const double all[12] = {nx, ny, nz, v1.x, v1.y, v1.z, v2.x, v2.y, v2.z, v3.x, v3.y, v3.z};
  for (size_t k = 0; k < 12; ++k) facet.values[k] = static_cast<float>(all[k]);
  if (colours) {
    // Six colours in bands of eight rows; 5-bit channels, red in bits 0-4, bit 15 clear.
    static constexpr std::array<std::array<uint16_t, 3>, 6> kPalette = {
        {{31, 4, 4}, {4, 31, 4}, {4, 4, 31}, {31, 31, 4}, {4, 31, 31}, {24, 12, 31}}};
    const auto& colour = kPalette[(j / 8) % kPalette.size()];
    facet.attribute = static_cast<uint16_t>(colour[0] | (colour[1] << 5) | (colour[2] << 10));
  }
  return facet;
}

std::vector<uint8_t> MakeRecords(uint64_t first, uint64_t count, bool colours) {
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * kRecordSize);
  for (uint64_t k = 0; k < count; ++k) StoreRecord(bytes.data() + k * kRecordSize, MakeFacet(first + k, colours));
  return bytes;
}

bool WriteBinaryFile(const std::string& path, uint64_t count, bool colours) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  uint8_t header[kHeaderSize + 4];
  BinaryHeader(header, count, colours);
  if (!Put(file.get(), header, sizeof header)) return false;
  for (uint64_t first = 0; first < count; first += kChunkFacets) {
    const std::vector<uint8_t> chunk = MakeRecords(first, std::min<uint64_t>(kChunkFacets, count - first), colours);
    if (!Put(file.get(), chunk.data(), chunk.size())) return false;
  }
  return Finish(std::move(file));
}

bool WriteTextFile(const std::string& path, uint64_t count, TextNumbers numbers) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  std::vector<char> chunk(kChunkFacets * kTextFacetRoom);
  const std::string begin = "solid " + std::string(kSolidName) + "\n";
  const std::string end = "endsolid " + std::string(kSolidName) + "\n";
  if (!Put(file.get(), begin.data(), begin.size())) return false;
  for (uint64_t first = 0; first < count; first += kChunkFacets) {
    char* out = chunk.data();
    const uint64_t last = std::min<uint64_t>(first + kChunkFacets, count);
    for (uint64_t k = first; k < last; ++k) out = AppendTextFacet(out, MakeFacet(k, false), numbers);
    if (!Put(file.get(), chunk.data(), static_cast<size_t>(out - chunk.data()))) return false;
  }
  if (!Put(file.get(), end.data(), end.size())) return false;
  return Finish(std::move(file));
}

bool WriteSparseBinaryFile(const std::string& path, uint64_t count, uint64_t realBytes) {
  {
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    uint8_t header[kHeaderSize + 4];
    BinaryHeader(header, count, false);
    if (!Put(file.get(), header, sizeof header)) return false;
    const uint64_t realFacets = std::min<uint64_t>(count, realBytes / kRecordSize);
    for (uint64_t first = 0; first < realFacets; first += kChunkFacets) {
      const std::vector<uint8_t> chunk = MakeRecords(first, std::min<uint64_t>(kChunkFacets, realFacets - first), false);
      if (!Put(file.get(), chunk.data(), chunk.size())) return false;
    }
    if (!Finish(std::move(file))) return false;
  }
  std::error_code error;
  std::filesystem::resize_file(path, kHeaderSize + 4 + count * kRecordSize, error);
  return !error;
}

bool WriteSparseTextFile(const std::string& path, uint64_t totalBytes, uint64_t realBytes) {
  {
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    std::vector<char> text;
    const std::string begin = "solid " + std::string(kSolidName) + "\n";
    text.insert(text.end(), begin.begin(), begin.end());
    std::vector<char> one(kTextFacetRoom);
    for (uint64_t k = 0; text.size() < realBytes || k == 0; ++k) {
      char* out = AppendTextFacet(one.data(), MakeFacet(k, false), TextNumbers::Scientific);
      text.insert(text.end(), one.data(), out);
    }
    if (!Put(file.get(), text.data(), text.size())) return false;
    if (!Finish(std::move(file))) return false;
  }
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) return false;
  if (size < totalBytes) std::filesystem::resize_file(path, totalBytes, error);
  return !error;
}

}  // namespace zevabench
