// The mesh examination of a read's records: the values of the tool's info and check.
#include "ExamineBinding.h"

#include "ZEVAParallel.h"
#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"

#include <pybind11/stl.h>

#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace zevapy {

namespace {

using namespace ZEVASTLFormat;
namespace analysis = zevastl::analysis;

py::object Bounds(const analysis::Measures& m) {
  if (!m.hasBounds) return py::none();
  return py::make_tuple(py::make_tuple(m.minimum[0], m.minimum[1], m.minimum[2]),
                        py::make_tuple(m.maximum[0], m.maximum[1], m.maximum[2]));
}

py::dict MeasuresDict(const analysis::Measures& m) {
  py::dict out;
  out["facets"] = m.facets;
  out["bbox"] = Bounds(m);
  out["area"] = m.area;
  out["closed"] = m.closed;
  out["volume"] = m.volume;
  return out;
}

py::dict Examine(const ReadDocument& read, unsigned threads) {
  analysis::Measures m;
  {
    py::gil_scoped_release unlocked;
    analysis::Options options;
    options.threads = threads;
    m = analysis::Examine(read.data, read.count, options);
  }
  return MeasuresDict(m);
}

py::tuple CountColors(const ReadDocument& read) {
  analysis::ColorCounts c;
  {
    py::gil_scoped_release unlocked;
    c = analysis::CountColors(read.data, read.count, static_cast<ZEVASTLColorFormat>(read.colorFormat));
  }
  return py::make_tuple(c.coloredFacets, c.differentColors);
}

// Lines of the "facet" keywords of the given records of a text file; empty where the document
// cannot find them (the file changed since the read).
std::vector<uint64_t> FacetLines(ZEVASTLDocument& document, const std::vector<uint64_t>& facets) {
  std::vector<uint64_t> lines(facets.size());
  if (!facets.empty() && document.GetFacetLines(facets.data(), facets.size(), lines.data()).IsSuccess()) return lines;
  return {};
}

py::dict Check(ReadDocument& read, unsigned threads) {
  analysis::CheckReport r;
  std::vector<std::pair<int, uint64_t>> examples;  // kind, facet
  std::vector<uint64_t> lines;
  {
    py::gil_scoped_release unlocked;
    analysis::Options options;
    options.threads = threads;
    r = analysis::Check(read.data, read.count, options);
    std::vector<uint64_t> facets;
    for (size_t kind = 0; kind < analysis::kProblemKinds; ++kind)
      for (uint64_t facet : r.examples[kind]) {
        examples.emplace_back(static_cast<int>(kind), facet);
        facets.push_back(facet);
      }
    if (!read.binary && read.rereadable && read.document) lines = FacetLines(*read.document, facets);
  }
  py::dict out = MeasuresDict(r.measures);
  out["degenerate_facets"] = r.degenerateFacets;
  out["nonfinite_facets"] = r.nonfiniteFacets;
  out["zero_normals"] = r.zeroNormals;
  out["flipped_normals"] = r.flippedNormals;
  out["duplicate_facets"] = r.duplicateFacets;
  out["boundary_edges"] = r.boundaryEdges;
  out["nonmanifold_edges"] = r.nonmanifoldEdges;
  out["inconsistent_edges"] = r.inconsistentEdges;
  out["parts"] = r.parts;
  out["inside_out"] = r.insideOut;
  out["problems"] = r.Problems(read.complete);
  py::list list;
  for (size_t i = 0; i < examples.size(); ++i) {
    py::dict e;
    e["kind"] = analysis::ProblemName(static_cast<analysis::Problem>(examples[i].first));
    e["facet"] = examples[i].second;
    if (read.binary) e["byte"] = kDataOffset + examples[i].second * kRecordSize;
    else if (i < lines.size()) e["line"] = lines[i];
    list.append(e);
  }
  out["examples"] = list;
  return out;
}

// A multiply-and-rotate hash of 64-bit words: each step is one-to-one in the state and in the
// word, so that a change confined to one lane of words always changes the hash.
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4F;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9;

constexpr uint64_t Mix(uint64_t state, uint64_t word) noexcept {
  return std::rotl(state + word * kPrime2, 31) * kPrime1;
}

constexpr uint64_t Avalanche(uint64_t h) noexcept {
  h = (h ^ (h >> 33)) * kPrime2;
  h = (h ^ (h >> 29)) * kPrime3;
  return h ^ (h >> 32);
}

inline uint64_t Word(const uint8_t* p) noexcept {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

uint64_t HashBytes(const uint8_t* bytes, size_t size) noexcept {
  // Four lanes, so that the multiplications of one stripe do not wait for each other.
  uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
  size_t at = 0;
  for (; at + 32 <= size; at += 32)
    for (size_t k = 0; k < 4; ++k) lanes[k] = Mix(lanes[k], Word(bytes + at + 8 * k));
  uint64_t h = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
  for (; at + 8 <= size; at += 8) h = Mix(h, Word(bytes + at));
  for (; at < size; ++at) h = Mix(h, bytes[at]);
  return Avalanche(h ^ size);
}

// Records per hashed chunk: chunks are fixed, so the fingerprint does not depend on the threads.
constexpr uint64_t kFingerprintChunk = uint64_t{1} << 16;

// A fingerprint of the records as they are now: the examination's results are kept against it,
// since numpy may change the records at any time.
uint64_t Fingerprint(const ReadDocument& read, unsigned threads) {
  py::gil_scoped_release unlocked;
  const uint64_t chunks = (read.count + kFingerprintChunk - 1) / kFingerprintChunk;
  std::vector<uint64_t> hashes(chunks);
  ZEVAParallelChunks(read.count, kFingerprintChunk, threads, [&](uint64_t chunk, uint64_t begin, uint64_t end) {
    hashes[chunk] = HashBytes(read.data + begin * kRecordSize, (end - begin) * kRecordSize);
  });
  uint64_t h = kPrime3;
  for (uint64_t hash : hashes) h = Mix(h, hash);
  return Avalanche(h ^ read.count);
}

}  // namespace

void BindExamine(py::class_<ReadDocument>& document) {
  document.def("examine", &Examine, py::arg("threads") = 0u,
               "Box, area, closure and volume of the records, as the tool's info finds them.")
      .def("check", &Check, py::arg("threads") = 0u,
           "The problem counts and examples of the records, as the tool's check finds them.")
      .def("count_colors", &CountColors, "(coloured facets, whether any facet's colour differs from the first's).")
      .def("fingerprint", &Fingerprint, py::arg("threads") = 0u,
           "A 64-bit hash of the records as they are now, the same for any number of threads.");
}

}  // namespace zevapy
