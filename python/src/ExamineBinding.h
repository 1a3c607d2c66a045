// The mesh examination of a read's records: the values of the tool's info and check.
#pragma once

#include "ReadBinding.h"

#include <pybind11/pybind11.h>

namespace zevapy {

// Adds examine(threads, tolerance), check(threads, tolerance), count_colors() and fingerprint(threads) to the Document
// class, each examination's values as a dict under the keys of its report's fields, and
// report_fields(command), the fields of info and check, to the module.
void BindExamine(pybind11::module_& module, pybind11::class_<ReadDocument>& document);

}  // namespace zevapy
