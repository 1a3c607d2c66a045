// The native half of the zevastl package: reading and writing documents of the STL plug-in,
// driven as a host drives them, with facet buffers handed to numpy without a copy.
#include "AllocationFailures.h"
#include "ExamineBinding.h"
#include "GeometryBinding.h"
#include "ReadBinding.h"
#include "RepairBinding.h"
#include "WriteBinding.h"

#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(_zevastl, m) {
  m.doc() = "The STL plug-in's documents, for the zevastl package.";
  // A host calls the load hook once, before its first document.
  ZEVASTLLoader();
  // Before the first read, so that a read that runs out of memory is told from bad content.
  zevapy::CountAllocationFailures();

  // The layout the Python side's record type must match.
  m.attr("RECORD_SIZE") = ZEVASTLFormat::kRecordSize;

  py::class_<zevapy::ReadDocument> document = zevapy::BindRead(m);
  zevapy::BindExamine(m, document);
  zevapy::BindGeometry(m);
  zevapy::BindRepair(document);
  zevapy::BindParts(m, document);
  zevapy::BindWrite(m);
}
