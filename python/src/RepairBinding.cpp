// The repair of a read's records, by the editing library the tool's repair command uses, without
// the interpreter lock while it works.
#include "RepairBinding.h"

#include "ZEVASTLFormat.h"
#include "ZevastlParts.h"
#include "ZevastlRepair.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

namespace py = pybind11;

namespace zevapy {

namespace {

namespace editing = zevastl::editing;

// The report's counts under the keys of the tool's JSON, in its order.
py::dict ReportDict(const editing::RepairReport& r) {
  py::dict out;
  out["facets_in"] = r.facetsIn;
  out["facets_out"] = r.facetsOut;
  out["vertices_merged"] = r.verticesMerged;
  out["degenerate_removed"] = r.degenerateRemoved;
  out["duplicates_removed"] = r.duplicatesRemoved;
  out["unconnected_removed"] = r.unconnectedRemoved;
  out["holes_filled"] = r.holesFilled;
  out["holes_fanned"] = r.holesFanned;
  out["holes_left"] = r.holesLeft;
  out["facets_added"] = r.facetsAdded;
  out["facets_reversed"] = r.facetsReversed;
  out["parts_reversed"] = r.partsReversed;
  out["parts_nonorientable"] = r.partsNonorientable;
  out["normals_fixed"] = r.normalsFixed;
  return out;
}

// Works on the read's buffer through a const pointer and returns new records, so the ReadDocument
// and arrays viewing its buffer stay as they were. Options are checked and gathered under the
// interpreter lock, the library runs without it, and the Python results are built once it is held
// again.
py::tuple Repair(const ReadDocument& read, double tolerance, bool merge, bool degenerate, bool duplicates,
                 bool unconnected, bool holes, bool orientation, bool normals, uint64_t minPartFacets) {
  // Written as a negated comparison so that a NaN is refused too: NaN >= 0 is false, where a plain
  // tolerance < 0 would let it through.
  if (!(tolerance >= 0) || tolerance == std::numeric_limits<double>::infinity())
    throw py::value_error("tolerance must be a finite distance of 0 or more");
  editing::RepairOptions options;
  // The braces fill the steps by position and all of them are bools, so two swapped names would
  // still compile and silently switch the wrong steps.
  options.steps = {merge, degenerate, duplicates, unconnected, holes, orientation, normals};
  options.tolerance = tolerance;
  options.minPartFacets = minPartFacets;
  // The output's "no colour", as the tool gives it: under a colour marker a word 0 is black.
  options.addedAttribute = read.binary && read.colorFormat == ZEVASTLColorFormatRGB && read.defaultColor
                               ? ZEVASTLFormat::kRed0Green5Blue10NoColor
                               : 0;
  // The solid index of each record, kept for a text read alone. With solids (0, 2) and (2, 4) over
  // four records it becomes 0, 0, 1, 1. A record outside every range keeps 0, and the test against
  // count stops a range that runs past the buffer.
  std::vector<uint32_t> groups;
  if (!read.binary) {
    groups.assign(read.count, 0);
    for (size_t s = 0; s < read.solids.size(); ++s) {
      const auto& [name, start, stop] = read.solids[s];
      for (uint64_t f = start; f < stop && f < read.count; ++f) groups[f] = static_cast<uint32_t>(s);
    }
  }
  editing::RepairResult result;
  {
    py::gil_scoped_release unlocked;
    // An empty vector, from a binary read or one without records, goes in as a null pointer.
    result = editing::Repair(read.data, read.count, groups.empty() ? nullptr : groups.data(), options);
  }
  // Making Python objects needs the lock, hence after the scope above; the bytes object takes its
  // own copy of the records.
  py::bytes records(reinterpret_cast<const char*>(result.records.data()), result.records.size());
  py::object solids = py::none();
  if (!read.binary) solids = py::cast(result.groups);
  return py::make_tuple(records, solids, ReportDict(result.report));
}

// The records grouped by part (largest first), each part's size, and for each grouped record the
// index of the record it came from.
py::tuple Parts(const ReadDocument& read) {
  std::vector<uint8_t> grouped;
  std::vector<uint64_t> source;
  editing::PartLabels labels;
  {
    py::gil_scoped_release unlocked;
    labels = editing::LabelParts(read.data, read.count);
    // The next free place of each part in the grouped output, starting at the sum of the sizes
    // before it: sizes 5, 3, 1 give 0, 5, 8.
    std::vector<uint64_t> next(labels.sizes.size(), 0);
    for (size_t k = 1; k < next.size(); ++k) next[k] = next[k - 1] + labels.sizes[k - 1];
    grouped.resize(read.count * ZEVASTLFormat::kRecordSize);
    source.resize(read.count);
    // Each record goes to its part's next place, so records of one part keep their order in the
    // file. With parts 1, 0, 0 the places are 2, 0, 1 and source becomes 1, 2, 0.
    for (uint64_t f = 0; f < read.count; ++f) {
      const uint64_t at = next[labels.part[f]]++;
      source[at] = f;
      std::memcpy(grouped.data() + at * ZEVASTLFormat::kRecordSize, read.data + f * ZEVASTLFormat::kRecordSize,
                  ZEVASTLFormat::kRecordSize);
    }
  }
  py::bytes records(reinterpret_cast<const char*>(grouped.data()), grouped.size());
  py::array_t<uint64_t> from(static_cast<py::ssize_t>(source.size()));
  // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
  // bytes.
  if (!source.empty()) std::memcpy(from.mutable_data(), source.data(), source.size() * sizeof(uint64_t));
  return py::make_tuple(records, py::cast(labels.sizes), from);
}

// sources: (records, binary, colour format, default colour or None) for each mesh, the records
// any buffer of whole 50-byte records. The merged records, the default colour and whether any
// colour is carried, as editing::MergeRecords makes them.
py::tuple MergeRecords(const py::list& sources, bool colors) {
  // These views must outlive the merge: they keep the callers' memory in place while the raw
  // pointers in merge are read without the lock.
  std::vector<py::buffer_info> buffers;
  std::vector<editing::MergeSource> merge;
  for (const py::handle& item : sources) {
    const auto source = item.cast<py::tuple>();
    if (source.size() != 4) throw py::value_error("a merge source is (records, binary, color format, default color)");
    buffers.push_back(source[0].cast<py::buffer>().request());
    const py::buffer_info& buffer = buffers.back();
    // Only gapless memory can be read as one run of bytes. Every second byte of an array has
    // stride 2 and item size 1 and is refused.
    if (buffer.ndim > 1 || (buffer.ndim == 1 && buffer.strides[0] != buffer.itemsize))
      throw py::value_error("a merge source's records must be one contiguous buffer");
    // Counted in bytes, so the element type doesn't matter: 150 single bytes and 3 items of 50
    // bytes both make 3 records.
    const auto bytes = static_cast<uint64_t>(buffer.size * buffer.itemsize);
    if (bytes % ZEVASTLFormat::kRecordSize != 0) throw py::value_error("records are whole 50-byte records");
    editing::MergeSource& m = merge.emplace_back();
    m.records = static_cast<const uint8_t*>(buffer.ptr);
    m.count = bytes / ZEVASTLFormat::kRecordSize;
    m.binary = source[1].cast<bool>();
    m.colorFormat = source[2].cast<int32_t>();
    if (!source[3].is_none()) m.defaultColor = source[3].cast<std::array<int32_t, 4>>();
  }
  editing::Merged merged;
  {
    py::gil_scoped_release unlocked;
    merged = editing::MergeRecords(merge, colors);
  }
  py::bytes records(reinterpret_cast<const char*>(merged.records.data()), merged.records.size());
  py::object color = py::none();
  if (merged.defaultColor) color = py::cast(*merged.defaultColor);
  return py::make_tuple(records, color, merged.colored);
}

}  // namespace

void BindParts(py::module_& module, py::class_<ReadDocument>& document) {
  document.def("parts", &Parts,
               "The records grouped by part, largest first (bytes), the facets of each part, and the index of "
               "the record each grouped one came from.");
  module.def("merge_records", &MergeRecords, py::arg("sources"), py::arg("colors"),
             "The records of (records, binary, color format, default color) sources one after another, with "
             "colours in the writer's layout when colors is true; the default colour and whether any colour is "
             "carried.");
}

void BindRepair(py::class_<ReadDocument>& document) {
  // The names pair with Repair's parameters by position, after the document itself, so both lists
  // must keep the same order. Called without arguments, it runs all the steps with a tolerance of
  // 0.
  document.def("repair", &Repair, py::kw_only(), py::arg("tolerance") = 0.0, py::arg("merge") = true,
               py::arg("degenerate") = true, py::arg("duplicates") = true, py::arg("unconnected") = true,
               py::arg("holes") = true, py::arg("orientation") = true, py::arg("normals") = true,
               py::arg("min_part_facets") = 0,
               "The records repaired by the chosen steps (bytes), each record's solid index (None for a binary "
               "read), and the counts of the tool's repair report, by key.");
}

}  // namespace zevapy
