// The repair of a read's records, by the editing library the tool's repair command uses, without
// the interpreter lock while it works.
#include "RepairBinding.h"

#include "ZEVASTLFormat.h"
#include "ZevastlRepair.h"

#include <pybind11/stl.h>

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

py::tuple Repair(const ReadDocument& read, double tolerance, bool merge, bool degenerate, bool duplicates,
                 bool unconnected, bool holes, bool orientation, bool normals, uint64_t minPartFacets) {
  if (!(tolerance >= 0) || tolerance == std::numeric_limits<double>::infinity())
    throw py::value_error("tolerance must be a finite distance of 0 or more");
  editing::RepairOptions options;
  options.steps = {merge, degenerate, duplicates, unconnected, holes, orientation, normals};
  options.tolerance = tolerance;
  options.minPartFacets = minPartFacets;
  // The output's "no colour", as the tool gives it: under a colour marker a word 0 is black.
  options.addedAttribute = read.binary && read.colorFormat == ZEVASTLColorFormatRGB && read.defaultColor
                               ? ZEVASTLFormat::kRed0Green5Blue10NoColor
                               : 0;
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
    result = editing::Repair(read.data, read.count, groups.empty() ? nullptr : groups.data(), options);
  }
  py::bytes records(reinterpret_cast<const char*>(result.records.data()), result.records.size());
  py::object solids = py::none();
  if (!read.binary) solids = py::cast(result.groups);
  return py::make_tuple(records, solids, ReportDict(result.report));
}

}  // namespace

void BindRepair(py::class_<ReadDocument>& document) {
  document.def("repair", &Repair, py::kw_only(), py::arg("tolerance") = 0.0, py::arg("merge") = true,
               py::arg("degenerate") = true, py::arg("duplicates") = true, py::arg("unconnected") = true,
               py::arg("holes") = true, py::arg("orientation") = true, py::arg("normals") = true,
               py::arg("min_part_facets") = 0,
               "The records repaired by the chosen steps (bytes), each record's solid index (None for a binary "
               "read), and the counts of the tool's repair report, by key.");
}

}  // namespace zevapy
