// The repair of a read's records: the steps of the tool's repair command.
#pragma once

#include "ReadBinding.h"

#include <pybind11/pybind11.h>

namespace zevapy {

// Adds repair(...) to the Document class: the repaired records as bytes, each record's solid
// (None for a binary read) and the counts of the tool's report, by key.
void BindRepair(pybind11::class_<ReadDocument>& document);
// Adds parts() to the Document class and merge_records(...) to the module, for split and merge.
void BindParts(pybind11::module_& module, pybind11::class_<ReadDocument>& document);

}  // namespace zevapy
