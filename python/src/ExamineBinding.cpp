// The mesh examination of a read's records: the values of the tool's info and check, by the
// fields of their report schema.
#include "ExamineBinding.h"

#include "AnalysisMass.h"
#include "ZEVAParallel.h"
#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"
#include "ZevastlClosing.h"
#include "ZevastlReport.h"
#include "ZevastlWeld.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <bit>
#include <initializer_list>
#include <limits>
#include <cstring>
#include <string>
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

// The value of a field that the examination gives, as Python holds it (numbers as they are, the
// host makes JSON of them); None when it has none. Fields of the read are the host's, and the
// examples are made apart, with their places.
py::object FieldValue(const analysis::ReportField& field, const analysis::ReportValues& values) {
  if (!values.Has(field.field)) return py::none();
  switch (field.type) {
    case analysis::FieldType::Count: return py::int_(values.Count(field.field));
    case analysis::FieldType::Flag: return py::bool_(values.Flag(field.field));
    case analysis::FieldType::Number:
    case analysis::FieldType::Tolerance: return py::float_(values.Number(field.field));
    case analysis::FieldType::Box: return Bounds(values.Measured());
    case analysis::FieldType::Point: {
      const std::array<double, 3> p = values.Triple(field.field);
      return py::make_tuple(p[0], p[1], p[2]);
    }
    case analysis::FieldType::Matrix: {
      py::list rows;
      for (size_t row = 0; row < 3; ++row) {
        const std::array<double, 3> r = values.Triple(field.field, row);
        rows.append(py::make_tuple(r[0], r[1], r[2]));
      }
      return py::tuple(rows);
    }
    default: return py::none();
  }
}

// The fields of schema that come from the given sources, under their keys.
py::dict FieldValues(const analysis::ReportSchema& schema, std::initializer_list<analysis::FieldSource> sources,
                     const analysis::ReportValues& values, const py::object& examples = py::none()) {
  py::dict out;
  for (const analysis::ReportField& field : schema.fields) {
    if (std::find(sources.begin(), sources.end(), field.source) == sources.end()) continue;
    out[field.key] = field.type == analysis::FieldType::Examples ? examples : FieldValue(field, values);
  }
  return out;
}

const analysis::ReportSchema& SchemaOf(const std::string& command) {
  for (const analysis::ReportSchema* schema : {&analysis::InfoSchema(), &analysis::CheckSchema()})
    if (command == schema->command) return *schema;
  throw py::value_error("the reports are \"info\" and \"check\", not \"" + command + "\"");
}

// The schema as the Python side builds a report from it: (key, type, source, omit when absent),
// in report order.
py::list ReportFields(const std::string& command) {
  py::list out;
  for (const analysis::ReportField& field : SchemaOf(command).fields)
    out.append(py::make_tuple(field.key, analysis::FieldTypeName(field.type), analysis::FieldSourceName(field.source),
                              field.omitWhenAbsent));
  return out;
}

// The records as the examination takes them: as read, or with a tolerance welded into storage, by
// the weld of the tool's --tolerance.
const uint8_t* Examined(const ReadDocument& read, double tolerance, std::vector<uint8_t>& storage) {
  if (!(tolerance > 0)) return read.data;
  storage.assign(read.data, read.data + read.count * kRecordSize);
  analysis::Weld(storage.data(), read.count, tolerance);
  return storage.data();
}

// The tolerance that would close a mesh not closed as examined, asked of the records as read, as
// the tool asks it.
std::optional<double> Closing(const ReadDocument& read, double tolerance, const analysis::Measures& examined,
                              unsigned threads) {
  analysis::Options options;
  options.threads = threads;
  return analysis::ClosingTolerance(read.data, read.count,
                                    tolerance > 0 ? analysis::Examine(read.data, read.count, options) : examined, threads);
}

void CheckTolerance(double tolerance) {
  if (!(tolerance >= 0) || tolerance == std::numeric_limits<double>::infinity())
    throw py::value_error("tolerance must be a finite distance of 0 or more");
}

// With the fields of the mass properties, as info has them: a closed mesh pays one more pass for
// them, and every question of a Mesh shares the one examination.
py::dict Examine(const ReadDocument& read, unsigned threads, double tolerance) {
  CheckTolerance(tolerance);
  analysis::Measures m;
  analysis::MassProperties properties;
  std::optional<double> closing;
  {
    py::gil_scoped_release unlocked;
    analysis::Options options;
    options.threads = threads;
    std::vector<uint8_t> welded;
    const uint8_t* records = Examined(read, tolerance, welded);
    m = analysis::Examine(records, read.count, options);
    if (m.closed) properties = analysis::MassPropertiesOf(records, read.count, m, threads);
    else closing = Closing(read, tolerance, m, threads);
  }
  const analysis::ColorCounts none;
  analysis::ReportValues values(m, none, m.closed ? &properties : nullptr);
  values.SetClosingTolerance(closing);
  return FieldValues(analysis::InfoSchema(), {analysis::FieldSource::Measures, analysis::FieldSource::Mass}, values);
}

py::dict CountColors(const ReadDocument& read) {
  analysis::ColorCounts c;
  {
    py::gil_scoped_release unlocked;
    c = analysis::CountColors(read.data, read.count, static_cast<ZEVASTLColorFormat>(read.colorFormat));
  }
  // The fields of the colours need no measures.
  const analysis::Measures none;
  return FieldValues(analysis::InfoSchema(), {analysis::FieldSource::Colors}, analysis::ReportValues(none, c));
}

// Lines of the "facet" keywords of the given records of a text file; empty where the document
// cannot find them (the file changed since the read).
std::vector<uint64_t> FacetLines(ZEVASTLDocument& document, const std::vector<uint64_t>& facets) {
  std::vector<uint64_t> lines(facets.size());
  if (!facets.empty() && document.GetFacetLines(facets.data(), facets.size(), lines.data()).IsSuccess()) return lines;
  return {};
}

py::dict Check(ReadDocument& read, unsigned threads, double tolerance) {
  CheckTolerance(tolerance);
  analysis::CheckReport r;
  std::optional<double> closing;
  std::vector<std::pair<int, uint64_t>> examples;  // kind, facet
  std::vector<uint64_t> lines;
  {
    py::gil_scoped_release unlocked;
    analysis::Options options;
    options.threads = threads;
    std::vector<uint8_t> welded;
    r = analysis::Check(Examined(read, tolerance, welded), read.count, options);
    if (!r.measures.closed) closing = Closing(read, tolerance, r.measures, threads);
    std::vector<uint64_t> facets;
    for (size_t kind = 0; kind < analysis::kProblemKinds; ++kind)
      for (uint64_t facet : r.examples[kind]) {
        examples.emplace_back(static_cast<int>(kind), facet);
        facets.push_back(facet);
      }
    if (!read.binary && read.rereadable && read.document) lines = FacetLines(*read.document, facets);
  }
  py::list list;
  for (size_t i = 0; i < examples.size(); ++i) {
    py::dict e;
    e["kind"] = analysis::ProblemName(static_cast<analysis::Problem>(examples[i].first));
    e["facet"] = examples[i].second;
    if (read.binary) e["byte"] = kDataOffset + examples[i].second * kRecordSize;
    else if (i < lines.size()) e["line"] = lines[i];
    list.append(e);
  }
  analysis::ReportValues values(r, read.complete);
  values.SetClosingTolerance(closing);
  return FieldValues(analysis::CheckSchema(), {analysis::FieldSource::Measures, analysis::FieldSource::Check}, values,
                     list);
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

void BindExamine(py::module_& module, py::class_<ReadDocument>& document) {
  module.def("report_fields", &ReportFields, py::arg("command"),
             "The fields of the report of command (\"info\" or \"check\"), in order: (key, type, source, omitted "
             "when absent), as the tool's JSON writes them.");
  document.def("examine", &Examine, py::arg("threads") = 0u, py::arg("tolerance") = 0.0,
               "The fields of info from the measures of the records (facets, vertices, box, area, closure, volume) "
               "and from their mass properties (centre of mass, inertia), by key.")
      .def("check", &Check, py::arg("threads") = 0u, py::arg("tolerance") = 0.0,
           "The fields of check from its examination of the records (measures, problem counts, examples), by key.")
      .def("count_colors", &CountColors, "The fields of info from the colours of the records, by key.")
      .def("fingerprint", &Fingerprint, py::arg("threads") = 0u,
           "A 64-bit hash of the records as they are now, the same for any number of threads.");
}

}  // namespace zevapy
