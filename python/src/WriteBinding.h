// Writing numpy arrays to an STL file through the writing document: records made from the arrays,
// or the caller's own records where they already hold the file's bytes.
#pragma once

#include <pybind11/pybind11.h>

namespace zevapy {

// write(path, vectors, *, normals, colors, has_color, default_color, text, float_text, solids,
// exact_colors, durable, records, threads) -> {"ok", "errno", "text", "events"}.
void BindWrite(pybind11::module_& module);

}  // namespace zevapy
