// The events the plug-in fires during one operation of the module, as the Python side takes them.
#include "Events.h"

#include <cstdint>
#include <optional>

namespace py = pybind11;

namespace zevapy {

namespace {

py::object Number(const std::optional<uint64_t>& value) {
  if (!value) return py::none();
  return py::int_(*value);
}

py::object PositionTuple(const std::optional<ZEVAEventPosition>& position) {
  if (!position) return py::none();
  return py::make_tuple(Number(position->line), Number(position->column), Number(position->record),
                        Number(position->byte));
}

}  // namespace

py::list EventList(const std::vector<zevahost::CapturedEvent>& events) {
  py::list out;
  for (const zevahost::CapturedEvent& e : events) {
    PyObject* text = PyUnicode_DecodeUTF8(e.text.data(), static_cast<Py_ssize_t>(e.text.size()), "replace");
    if (!text) throw py::error_already_set();
    out.append(py::make_tuple(static_cast<int>(e.kind), py::reinterpret_steal<py::str>(text),
                              PositionTuple(e.position)));
  }
  return out;
}

}  // namespace zevapy
