// Mass properties and transforms of record buffers, for the Mesh methods of the same names.
#pragma once

#include <pybind11/pybind11.h>

namespace zevapy {

// Adds mass_properties(records, threads) and transform_records(records, matrix, threads) to the
// module.
void BindGeometry(pybind11::module_& module);

}  // namespace zevapy
