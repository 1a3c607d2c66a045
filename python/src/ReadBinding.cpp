// Reading an STL file, from a path, a descriptor or memory, into one buffer of records that numpy
// views without a copy.
#include "ReadBinding.h"

#include "AllocationFailures.h"
#include "Events.h"
#include "OptionGate.h"

#include "ZEVARGBColor.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLSolidRange.h"
#include "ZEVAScopeGuard.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace py = pybind11;

namespace zevapy {

namespace {

using namespace ZEVASTLFormat;

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Names from files are bytes; undecodable ones survive the trip through str and back.
py::str Name(const std::string& bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

std::unique_ptr<ReadDocument> ReadPath(const std::string& path, bool strict, bool colors, unsigned threads) {
  auto read = std::make_unique<ReadDocument>();
  py::gil_scoped_release unlocked;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    read->openErrno = errno;
    return read;
  }
  ZEVAScopeGuard close([fd]() noexcept { ::close(fd); });
  read->Read(path, fd, strict, colors, threads);
  return read;
}

// The file behind a caller's descriptor, from its start, through a duplicate the read keeps. The
// document opens the duplicate's path anew, which the system may refuse where the descriptor's
// own open was allowed (the file's mode changed since): the reason then is the read's errno.
std::unique_ptr<ReadDocument> ReadDescriptor(int fd, bool strict, bool colors, unsigned threads) {
  auto read = std::make_unique<ReadDocument>();
  py::gil_scoped_release unlocked;
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    read->openErrno = errno;
    return read;
  }
  read->keptDescriptor = own;
  const std::string path = DescriptorPath(own);
  const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (probe < 0) {
    read->openErrno = errno;
    return read;
  }
  ::close(probe);
  read->Read(path, own, strict, colors, threads);
  return read;
}

// An STL held in memory is read as the file of an anonymous memory descriptor, so it takes the
// same road as every file.
std::unique_ptr<ReadDocument> ReadMemory(py::buffer source, bool strict, bool colors, unsigned threads) {
  py::buffer_info view = source.request();
  if (view.ndim != 1 || (!view.strides.empty() && view.strides[0] != view.itemsize))
    throw py::value_error("the data must be a contiguous bytes-like object");
  auto read = std::make_unique<ReadDocument>();
  const auto* bytes = static_cast<const char*>(view.ptr);
  const size_t size = static_cast<size_t>(view.size * view.itemsize);
  py::gil_scoped_release unlocked;
  read->rereadable = false;
  const int fd = ::memfd_create("zevastl", MFD_CLOEXEC);
  if (fd < 0) {
    read->openErrno = errno;
    return read;
  }
  ZEVAScopeGuard close([fd]() noexcept { ::close(fd); });
  for (size_t done = 0; done < size;) {
    const ssize_t put = ::write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      read->openErrno = put < 0 ? errno : EIO;
      return read;
    }
    done += static_cast<size_t>(put);
  }
  read->Read(DescriptorPath(fd), fd, strict, colors, threads);
  return read;
}

py::array Buffer(py::object self) {
  static uint8_t none = 0;
  const ReadDocument& read = self.cast<const ReadDocument&>();
  uint8_t* bytes = read.count ? const_cast<uint8_t*>(read.data) : &none;
  // The document no longer touches its buffer once the read is over, so the array may write.
  return py::array(py::dtype::of<uint8_t>(), {static_cast<py::ssize_t>(read.count * kRecordSize)}, {1}, bytes, self);
}

// Colours decoded by the file's convention; alpha as the decoding gives it.
py::tuple DecodeColors(const ReadDocument& read) {
  const py::ssize_t n = static_cast<py::ssize_t>(read.count);
  py::array_t<uint8_t> colors({n, py::ssize_t{4}});
  py::array_t<bool> has(std::vector<py::ssize_t>{n});
  uint8_t* c = colors.mutable_data();
  bool* h = has.mutable_data();
  const auto format = static_cast<ZEVASTLColorFormat>(read.colorFormat);
  {
    py::gil_scoped_release unlocked;
    for (uint64_t i = 0; i < read.count; ++i) {
      const ZEVARGBColor color = DecodeAttribute(LoadLE16(read.data + i * kRecordSize + kAttributeOffset), format);
      h[i] = color.IsValid();
      c[4 * i] = static_cast<uint8_t>(color.Red());
      c[4 * i + 1] = static_cast<uint8_t>(color.Green());
      c[4 * i + 2] = static_cast<uint8_t>(color.Blue());
      c[4 * i + 3] = static_cast<uint8_t>(color.Alpha());
    }
  }
  return py::make_tuple(colors, has);
}

// The threads option the document holds, as the read took it: the count a caller gave reaches the
// plug-in only through it. None when the document has none.
py::object ThreadsOption(const ReadDocument& read) {
  if (!read.document) return py::none();
  ZEVAOption* option = nullptr;
  if (read.document->GetUserOption(ZEVAString(ZEVASTLOptionDoc::kThreadsUserKey), option).IsFailure() || !option)
    return py::none();
  ZEVAValue value;
  int32_t threads = 0;
  if (option->GetValue(value).IsFailure() || value.GetInt(threads).IsFailure()) return py::none();
  return py::int_(threads);
}

}  // namespace

ReadDocument::~ReadDocument() {
  // The document goes first: it may still hold the path of the kept descriptor open.
  document.Reset();
  if (keptDescriptor >= 0) ::close(keptDescriptor);
}

void ReadDocument::Read(const std::string& path, int fd, bool strict, bool colors, unsigned threads) {
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    openErrno = errno;
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    openErrno = EISDIR;
    return;
  }
  if (S_ISREG(info.st_mode) && info.st_size == 0) {
    problem = "the file is empty";
    return;
  }
  OptionScope options(strict);
  // Straight into events, so that a read that stops anywhere keeps what it said.
  zevahost::EventCapture capture([this](const zevahost::CapturedEvent& event) { events.push_back(event); });
  // The path as the system takes it: up to a zero byte, as open() above saw it.
  zevahost::MadeDocument<ZEVASTLDocument> made = zevahost::NewReadDocumentAs<ZEVASTLDocument>(
      &ZEVASTLCreateReadDocument, path.c_str(), {.translateColors = colors, .threads = threads});
  if (!made) {
    // The plug-in makes no document only when memory runs out; one that did not take its options
    // fails this read, with the plug-in's event.
    if (made.result != ZEVAResultCode::Failure) throw std::bad_alloc();
    problem = made.why;
    return;
  }
  document = std::move(made.document);
  const uint8_t* records = nullptr;
  uint64_t size = 0, facets = 0;
  const uint64_t failedAllocations = AllocationFailures();
  const ZEVAResult result = document->GetFacetBuffer(records, size, facets);
  if (result.Code() == ZEVAResultCode::FileNotFound) {
    openErrno = ENOENT;
    return;
  }
  if (result.IsFailure() && AllocationFailures() != failedAllocations) {
    outOfMemory = true;
    return;
  }
  if (result.IsFailure()) {
    if (events.empty()) problem = "the file cannot be read as an STL file";
    return;
  }
  ok = true;
  data = records;
  count = facets;
  binary = document->GetFileFormat() != ZEVASTLFileFormatText;
  colorFormat = document->GetColorFormat();
  ZEVARGBColor color;
  document->GetDefaultColor(color);
  if (color.IsValid()) defaultColor = std::array<int, 4>{color.Red(), color.Green(), color.Blue(), color.Alpha()};
  // The header as this read saw it: a second look at the file could meet another file.
  if (binary) header = document->GetLastReadHeader();
  for (const ZEVASTLSolidRange& range : document->GetFacetBufferSolids())
    solids.emplace_back(range.name, range.first, range.first + range.count);
  complete = document->IsLastReadComplete();
}

py::class_<ReadDocument> BindRead(py::module_& module) {
  py::class_<ReadDocument> document(module, "Document",
                                    "One read of one STL file: its facet buffer and what the read told of it.");
  document.def_readonly("ok", &ReadDocument::ok)
      .def_readonly("open_errno", &ReadDocument::openErrno)
      .def_readonly("problem", &ReadDocument::problem)
      .def_readonly("out_of_memory", &ReadDocument::outOfMemory)
      .def_readonly("count", &ReadDocument::count)
      .def_readonly("binary", &ReadDocument::binary)
      .def_readonly("color_format", &ReadDocument::colorFormat)
      .def_readonly("default_color", &ReadDocument::defaultColor)
      .def_property_readonly("header",
                             [](const ReadDocument& r) -> py::object {
                               if (!r.header) return py::none();
                               return py::bytes(*r.header);
                             })
      .def_property_readonly("events", [](const ReadDocument& r) { return EventList(r.events); })
      .def_property_readonly("solids",
                             [](const ReadDocument& r) {
                               py::list out;
                               for (const auto& [name, start, stop] : r.solids)
                                 out.append(py::make_tuple(Name(name), start, stop));
                               return out;
                             })
      .def_readonly("complete", &ReadDocument::complete)
      .def_property_readonly("threads_option", &ThreadsOption)
      .def("buffer", &Buffer)
      .def("decode_colors", &DecodeColors);

  module.def("read_path", &ReadPath, py::arg("path"), py::kw_only(), py::arg("strict") = false,
             py::arg("colors") = true, py::arg("threads") = 0u, "Reads the file at path (bytes, as the system takes it).");
  module.def("read_memory", &ReadMemory, py::arg("data"), py::kw_only(), py::arg("strict") = false,
             py::arg("colors") = true, py::arg("threads") = 0u, "Reads an STL held in a contiguous bytes-like object.");
  module.def("read_descriptor", &ReadDescriptor, py::arg("fd"), py::kw_only(), py::arg("strict") = false,
             py::arg("colors") = true, py::arg("threads") = 0u,
             "Reads the regular file behind an open descriptor from its start; the descriptor stays the "
             "caller's.");
  return document;
}

}  // namespace zevapy
