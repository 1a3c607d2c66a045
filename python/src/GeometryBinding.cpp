// Mass properties and transforms over a buffer of 50-byte records that numpy holds: the
// examination of analysis/ and the transforms of the editing library, without the interpreter
// lock while they work.
#include "GeometryBinding.h"

#include "AnalysisMass.h"
#include "Transforms.h"
#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"
#include "ZevastlWeld.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace py = pybind11;

namespace zevapy {

namespace {

namespace analysis = zevastl::analysis;
namespace editing = zevastl::editing;

// The records of a one-dimensional, C-contiguous array of 50-byte items (the Mesh's structured
// array, or its bytes viewed as records), writable when asked.
struct Records {
  py::buffer_info info;
  uint8_t* data = nullptr;
  uint64_t count = 0;
};

Records RecordsOf(const py::buffer& array, bool writable) {
  Records r{array.request(writable)};
  const py::ssize_t size = static_cast<py::ssize_t>(ZEVASTLFormat::kRecordSize);
  if (r.info.ndim != 1 || r.info.itemsize != size || (r.info.shape[0] > 1 && r.info.strides[0] != size))
    throw py::value_error("the records must be one contiguous array of " + std::to_string(size) + "-byte records");
  r.data = static_cast<uint8_t*>(r.info.ptr);
  r.count = static_cast<uint64_t>(r.info.shape[0]);
  return r;
}

py::array_t<double> Vector(const std::array<double, 3>& v) {
  py::array_t<double> out(3);
  for (py::ssize_t i = 0; i < 3; ++i) out.mutable_at(i) = v[static_cast<size_t>(i)];
  return out;
}

py::array_t<double> Matrix(const std::array<std::array<double, 3>, 3>& m) {
  py::array_t<double> out({3, 3});
  for (py::ssize_t i = 0; i < 3; ++i)
    for (py::ssize_t j = 0; j < 3; ++j) out.mutable_at(i, j) = m[static_cast<size_t>(i)][static_cast<size_t>(j)];
  return out;
}

// Why a mesh has no mass properties, in the words of check's counts.
std::string NotClosedReason(const analysis::CheckReport& report) {
  if (report.measures.closed) return "it encloses no volume";
  std::string out;
  auto add = [&](uint64_t n, const char* one, const char* many) {
    if (n == 0) return;
    out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
  };
  add(report.boundaryEdges, "boundary edge", "boundary edges");
  add(report.nonmanifoldEdges, "non-manifold edge", "non-manifold edges");
  add(report.inconsistentEdges, "inconsistent edge", "inconsistent edges");
  if (out.empty()) return "it has no facet with three distinct finite vertices";
  return "it is not closed: " + out;
}

// (volume, center of mass, inertia) of a closed mesh, unit density; ValueError saying why when
// it has none.
py::tuple MassProperties(const py::buffer& array, unsigned threads, double tolerance) {
  if (!(tolerance >= 0) || !std::isfinite(tolerance))
    throw py::value_error("tolerance must be a finite distance of 0 or more");
  const Records r = RecordsOf(array, false);
  analysis::MassProperties mass;
  bool defined = false;
  std::string why;
  {
    py::gil_scoped_release unlocked;
    // With a tolerance, the mesh is the welded one, as info --tolerance examines it; the caller's
    // records stay as they are.
    std::vector<uint8_t> welded;
    const uint8_t* records = r.data;
    if (tolerance > 0) {
      welded.assign(r.data, r.data + r.count * ZEVASTLFormat::kRecordSize);
      analysis::Weld(welded.data(), r.count, tolerance);
      records = welded.data();
    }
    analysis::Options options;
    options.threads = threads;
    const analysis::Measures m = analysis::Examine(records, r.count, options);
    if (m.closed) {
      mass = analysis::MassPropertiesOf(records, r.count, m, threads);
      defined = mass.defined;
    }
    // Only a mesh without them pays for the check that says why.
    if (!defined) why = NotClosedReason(analysis::Check(records, r.count, options));
  }
  if (!defined) throw py::value_error("the mesh has no mass properties: " + why);
  return py::make_tuple(mass.volume, Vector(mass.centerOfMass), Matrix(mass.inertia));
}

// Applies the 3x4 affine matrix (float64, C order) to the records in place; whether the winding
// was reversed.
bool TransformRecords(const py::buffer& array, const py::array_t<double, py::array::c_style | py::array::forcecast>& matrix,
                      unsigned threads) {
  if (matrix.ndim() != 2 || matrix.shape(0) != 3 || matrix.shape(1) != 4)
    throw py::value_error("the transform must be a 3x4 matrix");
  editing::Affine affine;
  for (py::ssize_t i = 0; i < 3; ++i) {
    for (py::ssize_t j = 0; j < 4; ++j) {
      const double value = matrix.at(i, j);
      if (!std::isfinite(value)) throw py::value_error("the transform's entries must be finite");
      affine.m[static_cast<size_t>(i)][static_cast<size_t>(j)] = value;
    }
  }
  if (affine.Determinant() == 0) throw py::value_error("the transform is singular: it would flatten the mesh");
  const Records r = RecordsOf(array, true);
  py::gil_scoped_release unlocked;
  return editing::Apply(r.data, r.count, affine, threads).reversed;
}

// The 3x4 matrix of a rotation by degrees about axis (three numbers) through the origin.
py::array_t<double> RotationMatrix(const std::array<double, 3>& axis, double degrees) {
  if (!(std::isfinite(axis[0]) && std::isfinite(axis[1]) && std::isfinite(axis[2])) ||
      (axis[0] == 0 && axis[1] == 0 && axis[2] == 0))
    throw py::value_error("the axis must be a finite vector other than 0");
  if (!std::isfinite(degrees)) throw py::value_error("the angle must be finite");
  const editing::Affine a = editing::Affine::Rotate(axis, degrees);
  py::array_t<double> out({3, 4});
  for (py::ssize_t i = 0; i < 3; ++i)
    for (py::ssize_t j = 0; j < 4; ++j) out.mutable_at(i, j) = a.m[static_cast<size_t>(i)][static_cast<size_t>(j)];
  return out;
}

}  // namespace

void BindGeometry(py::module_& module) {
  module.def("mass_properties", &MassProperties, py::arg("records"), py::arg("threads") = 0u,
             py::arg("tolerance") = 0.0,
             "(volume, center_of_mass, inertia) of the closed mesh of the records (welded first with a tolerance "
             "above 0, as info --tolerance does), for unit density: float, "
             "float64 (3,) and (3, 3) arrays, the inertia about the centre of mass. ValueError saying why when the "
             "mesh is not closed or encloses no volume.");
  module.def("transform_records", &TransformRecords, py::arg("records"), py::arg("matrix"), py::arg("threads") = 0u,
             "Applies the affine 3x4 matrix to the records' vertices in place, each coordinate rounded once to float; "
             "reverses each facet's vertex order when its determinant is negative; recomputes every normal. Whether "
             "the order was reversed.");
  module.def("rotation_matrix", &RotationMatrix, py::arg("axis"), py::arg("degrees"),
             "The 3x4 matrix of the rotation by degrees about axis through the origin, right-handed; exact for whole "
             "multiples of 90 about a coordinate axis.");
}

}  // namespace zevapy
