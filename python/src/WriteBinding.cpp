// Writing numpy arrays to an STL file through the writing document: records made from the arrays,
// or the caller's own records where they already hold the file's bytes.
#include "WriteBinding.h"

#include "EventCapture.h"
#include "Events.h"
#include "NewDocument.h"

#include "ZEVADynamicArray.h"
#include "ZEVAFile.h"
#include "ZEVAFilePath.h"
#include "ZEVAGeometry.h"
#include "ZEVAPageAdvice.h"
#include "ZEVAParallel.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLSolidRange.h"
#include "ZEVAScopeGuard.h"
#include "ZEVAString.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace zevapy {

namespace {

using namespace ZEVASTLFormat;

struct Solid {
  std::string name;
  uint64_t start;
  uint64_t stop;
};

// The numbers of an (n, 3, 3) or (n, 3) array as numpy holds it, strides and all: a field of
// a record array is read where it lies, without a copy. Elements may be unaligned.
template <class T>
struct Values {
  const char* base = nullptr;
  py::ssize_t facet = 0, vertex = 0, axis = 0;  // byte strides

  explicit operator bool() const noexcept { return base != nullptr; }
  // Component k (3 * vertex + axis for vectors, axis for normals) of facet i.
  T operator()(uint64_t i, int k) const noexcept {
    T value;
    std::memcpy(&value, base + static_cast<py::ssize_t>(i) * facet + (k / 3) * vertex + (k % 3) * axis, sizeof value);
    return value;
  }
  void Load(uint64_t i, int n, double* out) const noexcept {
    for (int k = 0; k < n; ++k) out[k] = (*this)(i, k);
  }
};

template <class T>
using Input = py::array_t<T, py::array::forcecast>;

template <class T>
Values<T> ValuesOf(const Input<T>& a) {
  Values<T> v;
  v.base = reinterpret_cast<const char*>(a.data());
  v.facet = a.strides(0);
  if (a.ndim() == 3) {
    v.vertex = a.strides(1);
    v.axis = a.strides(2);
  } else {
    v.axis = a.strides(1);  // normals have no vertex index: k / 3 is 0
  }
  return v;
}

struct WriteRequest {
  std::string path;
  bool text = false;
  bool floatText = false;
  uint64_t count = 0;
  // (n, 3, 3) and (n, 3): floats for binary and float text, doubles for double text.
  Values<float> vectors32, normals32;
  Values<double> vectors64, normals64;
  // The caller's own 50-byte records beneath vectors and normals, when they are fields of one
  // record array: written as they stand where that gives the bytes the arrays would give.
  const uint8_t* records = nullptr;
  const uint8_t* colors = nullptr;    // (n, 4)
  const bool* hasColor = nullptr;     // (n,)
  bool exactColors = false;           // colours are decoded values: keep their 5-bit channels
  bool durable = true;                // flush to the disk before the old file is replaced
  unsigned threads = 0;               // the save's threads, 0 one per core
  std::optional<std::array<int, 4>> defaultColor;
  std::vector<Solid> solids;
};

// A double that a float cannot hold: component (3 * vertex + axis for vectors, axis for normals)
// of a facet.
struct BeyondFloat {
  const char* field;
  uint64_t facet;
  int component;
  double value;
};

struct WriteOutcome {
  bool ok = false;
  int osErrno = 0;  // the system's reason the target was refused, or the save failed
  bool text = false;  // the form written, which OMX_SAVE_MODE may have decided
  std::vector<zevahost::CapturedEvent> events;
  std::optional<BeyondFloat> beyondFloat;  // the save was refused before it began
};

// The unit normal of the winding v1 -> v2 -> v3; zero for a facet without area.
std::array<double, 3> WindingNormal(const double* v) {
  const double a[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
  const double b[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
  std::array<double, 3> n = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length > 0 && std::isfinite(length)) {
    for (double& c : n) c /= length;
  } else {
    n = {0, 0, 0};
  }
  return n;
}

uint16_t AttributeWord(const WriteRequest& request, uint64_t i, bool translate) {
  if (!translate) return 0;
  if (!request.colors || (request.hasColor && !request.hasColor[i])) return kRed0Green5Blue10NoColor;
  const uint8_t* c = request.colors + 4 * i;
  if (request.exactColors) return ReencodeRed0Green5Blue10(c[0], c[1], c[2]);
  return EncodeRed0Green5Blue10(c[0], c[1], c[2]);
}

// Records from floats or, where a double text write became binary through OMX_SAVE_MODE, from
// doubles, narrowed as the writer narrows them.
template <class T>
std::unique_ptr<uint8_t[]> MakeRecords(const WriteRequest& request, const Values<T>& vectors, const Values<T>& normals,
                                       bool translate, uint64_t& bytes) {
  bytes = request.count * kRecordSize;
  std::unique_ptr<uint8_t[]> records(new uint8_t[bytes ? bytes : 1]);
  // Filled once from start to end: large pages spare most of the faults of the first touch.
  ZEVAAdviseLargePages(records.get(), bytes);
  for (uint64_t i = 0; i < request.count; ++i) {
    Record record;
    if (normals) {
      for (int k = 0; k < 3; ++k) record.values[k] = static_cast<float>(normals(i, k));
    } else {
      double v[9];
      vectors.Load(i, 9, v);
      const std::array<double, 3> n = WindingNormal(v);
      for (int k = 0; k < 3; ++k) record.values[k] = static_cast<float>(n[k]);
    }
    for (int k = 0; k < 9; ++k) record.values[3 + k] = static_cast<float>(vectors(i, k));
    record.attribute = AttributeWord(request, i, translate);
    StoreRecord(records.get() + i * kRecordSize, record);
  }
  return records;
}

ZEVASTLDatFacet* MakeFacet(const WriteRequest& request, uint64_t i) {
  double v[9];
  request.vectors64.Load(i, 9, v);
  std::array<double, 3> n;
  if (request.normals64) request.normals64.Load(i, 3, n.data());
  else n = WindingNormal(v);
  return new ZEVASTLDatFacet(ZEVAVector(n[0], n[1], n[2]), ZEVAPoint3D(v[0], v[1], v[2]), ZEVAPoint3D(v[3], v[4], v[5]),
                             ZEVAPoint3D(v[6], v[7], v[8]));
}

// Named solids go to the document as bodies of facets; without them the facets go as one list,
// which the writer puts in one solid of its fixed name.
void GiveFacets(ZEVASTLDocument& document, const WriteRequest& request) {
  if (!request.solids.empty()) {
    // Bodies the document has not taken yet are this function's; each destroys its facets.
    ZEVADynamicArray<ZEVASTLDatBody> bodies;
    ZEVAScopeGuard release([&bodies]() noexcept { zevaArrayDeleteAll(bodies); });
    bodies.Reserve(request.solids.size());
    for (const Solid& solid : request.solids) {
      std::unique_ptr<ZEVASTLDatBody> body(new ZEVASTLDatBody(ZEVAString::FromUtf8(solid.name)));
      body->ReserveFacets(solid.stop - solid.start);
      for (uint64_t i = solid.start; i < solid.stop; ++i) {
        std::unique_ptr<ZEVASTLDatFacet> facet(MakeFacet(request, i));
        body->AddFacet(facet.get());
        facet.release();
      }
      bodies.Add(body.get());
      body.release();
    }
    document.AddSolidBodies(bodies);
    release.Dismiss();
    return;
  }
  ZEVADynamicArray<ZEVASTLDatFacet> facets;
  ZEVAScopeGuard release([&facets]() noexcept { zevaArrayDeleteAll(facets); });
  facets.Reserve(request.count);
  for (uint64_t i = 0; i < request.count; ++i) {
    std::unique_ptr<ZEVASTLDatFacet> facet(MakeFacet(request, i));
    facets.Add(facet.get());
    facet.release();
  }
  document.AddFacets(facets);
  release.Dismiss();
}

std::vector<ZEVASTLSolidRange> BufferSolids(const WriteRequest& request) {
  std::vector<ZEVASTLSolidRange> ranges;
  for (const Solid& solid : request.solids) {
    ZEVASTLSolidRange range;
    range.name = solid.name;
    range.first = solid.start;
    range.count = solid.stop - solid.start;
    ranges.push_back(std::move(range));
  }
  return ranges;
}

// Whether every record's attribute word is 0. The records are read once from memory, far more
// than any cache holds, so the reading is shared out over a few threads.
bool AttributeWordsAllZero(const uint8_t* records, uint64_t count, unsigned mostThreads) {
  // A thread's share is worth its start from this many records on; more than a few threads only
  // wait for the memory.
  constexpr uint64_t kChunkRecords = uint64_t{1} << 18;
  constexpr unsigned kMostThreads = 4;
  std::atomic<bool> found{false};
  const unsigned given = mostThreads ? mostThreads : std::max(1u, std::thread::hardware_concurrency());
  const unsigned threads = std::min(kMostThreads, given);
  ZEVAParallelChunks(count, kChunkRecords, threads, [&](uint64_t, uint64_t begin, uint64_t end) {
    if (found.load(std::memory_order_relaxed)) return;
    uint16_t any = 0;
    for (uint64_t i = begin; i < end; ++i) any |= LoadLE16(records + i * kRecordSize + kAttributeOffset);
    if (any != 0) found.store(true, std::memory_order_relaxed);
  });
  return !found.load();
}

// The first finite double of the request that would be an infinity as a float: one whose magnitude
// reaches the midpoint between the largest float and 2^128, from where a float rounds up.
std::optional<BeyondFloat> FirstBeyondFloat(const WriteRequest& request) {
  constexpr double kFloatOverflow = 0x1.ffffffp+127;
  const auto scan = [&](const Values<double>& values, int components, const char* field) -> std::optional<BeyondFloat> {
    if (!values) return std::nullopt;
    for (uint64_t i = 0; i < request.count; ++i)
      for (int k = 0; k < components; ++k) {
        const double value = values(i, k);
        if (std::isfinite(value) && std::fabs(value) >= kFloatOverflow) return BeyondFloat{field, i, k, value};
      }
    return std::nullopt;
  };
  if (std::optional<BeyondFloat> found = scan(request.vectors64, 9, "vectors")) return found;
  return scan(request.normals64, 3, "normals");
}

// Whether the facets carry any colour: a default colour, or a facet with a colour of its own.
bool AnyColor(const WriteRequest& request) {
  if (request.defaultColor) return true;
  if (!request.colors || request.count == 0) return false;
  if (!request.hasColor) return true;
  return std::any_of(request.hasColor, request.hasColor + request.count, [](bool has) { return has; });
}

// Runs without the interpreter lock.
void Save(const WriteRequest& request, WriteOutcome& outcome) {
  // The path as the system takes it: up to a zero byte.
  const char* target = request.path.c_str();
  if ((outcome.osErrno = ZEVAFile::CheckWriteTarget(ZEVAFilePath(target))) != 0) return;
  // Translation marks the header with "COLOR=" and gives every facet without a colour the word of
  // the object's colour (bit 15 set), which some readers take for a colour of its own, black: a
  // mesh without any colour is written without it, with words 0, as other programs write one.
  const bool translate = !request.text && AnyColor(request);
  // Straight into the outcome, so that a save that stops anywhere keeps what it said.
  zevahost::EventCapture capture([&outcome](const zevahost::CapturedEvent& event) { outcome.events.push_back(event); });
  std::unique_ptr<uint8_t[]> built;  // records made here, viewed by the document until its save ends
  // The save mode goes in as the user's option, so OMX_SAVE_MODE still has the last word.
  zevahost::MadeDocument<ZEVASTLDocument> made = zevahost::NewWriteDocumentAs<ZEVASTLDocument>(
      &ZEVASTLCreateWriteDocument, target,
      {.form = request.text ? ZEVASTLFileFormatText : ZEVASTLFileFormatBinary,
       .precision = request.floatText ? ZEVASTLTextPrecisionFloat : ZEVASTLTextPrecisionDouble,
       .durable = request.durable,
       .translateColors = translate,
       .threads = request.threads});
  // The plug-in makes no document only when memory runs out; one that did not take its options
  // fails the save, with the plug-in's event.
  if (!made && made.result != ZEVAResultCode::Failure) throw std::bad_alloc();
  if (!made) return;
  const zevahost::DocumentHandle<ZEVASTLDocument> document = std::move(made.document);
  outcome.text = document->GetFileFormat() == ZEVASTLFileFormatText;
  if (request.defaultColor) {
    const auto& c = *request.defaultColor;
    document->SetDefaultColor(ZEVARGBColor(static_cast<uint16_t>(c[0]), static_cast<uint16_t>(c[1]),
                                           static_cast<uint16_t>(c[2]), static_cast<uint16_t>(c[3])));
  }
  if (request.vectors64 && outcome.text) {
    GiveFacets(*document, request);
  } else {
    // Doubles meant for text that OMX_SAVE_MODE made binary: the Python side refused the other
    // values a float cannot hold before the save, these are refused here, before the file is
    // touched.
    if (request.vectors64 && (outcome.beyondFloat = FirstBeyondFloat(request))) return;
    uint64_t bytes = request.count * kRecordSize;
    // Text takes only the numbers of a record; binary takes its word too, which must then be the
    // one written without colours.
    const uint8_t* records = request.records;
    if (!records || (!outcome.text && (translate || !AttributeWordsAllZero(records, request.count, request.threads)))) {
      built = request.vectors64 ? MakeRecords(request, request.vectors64, request.normals64, translate, bytes)
                                : MakeRecords(request, request.vectors32, request.normals32, translate, bytes);
      records = built.get();
    }
    if (document->SetFacetBufferView(records, bytes, request.count).IsFailure()) return;
    if (outcome.text && !request.solids.empty()) document->SetFacetBufferSolids(BufferSolids(request));
  }
  outcome.ok = document->DoSave().IsSuccess();
  // The file keeps the errno of its first failure (a full disk, a file too large), which the
  // save's event does not say.
  if (!outcome.ok) {
    const ZEVAFileHandle file = document->GetFileHandle();
    if (file.IsValid()) outcome.osErrno = file->GetError();
  }
}

template <class T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

// value as an array of A, converted as numpy converts it. A conversion that fails raises its
// error (memory, or numpy's warning of an overflow where warnings are errors) instead of giving
// an empty array.
template <class A>
A Converted(const py::handle& value) {
  return A(py::reinterpret_borrow<py::object>(value));
}

py::dict Write(const std::string& path, py::array vectors, py::object normals, py::object colors, py::object hasColor,
               py::object defaultColor, bool text, bool floatText, py::object solids, bool exactColors,
               bool durable, py::object records, unsigned threads) {
  WriteRequest request;
  request.threads = threads;
  request.path = path;
  request.text = text;
  request.floatText = floatText;
  request.exactColors = exactColors;
  request.durable = durable;
  // Arrays of the element type each path needs, held until the save is over.
  Input<float> v32, n32;
  Input<double> v64, n64;
  Array<uint8_t> c8;
  Array<bool> has;
  if (text && !floatText) {
    v64 = Converted<Input<double>>(vectors);
    request.vectors64 = ValuesOf(v64);
    request.count = static_cast<uint64_t>(v64.shape(0));
    if (!normals.is_none()) {
      n64 = Converted<Input<double>>(normals);
      request.normals64 = ValuesOf(n64);
    }
  } else {
    v32 = Converted<Input<float>>(vectors);
    request.vectors32 = ValuesOf(v32);
    request.count = static_cast<uint64_t>(v32.shape(0));
    if (!normals.is_none()) {
      n32 = Converted<Input<float>>(normals);
      request.normals32 = ValuesOf(n32);
    }
  }
  // Held, with the arrays above, until the save is over; the view keeps its owner from being
  // resized meanwhile.
  std::optional<py::buffer_info> recordBytes;
  if (!records.is_none()) {
    recordBytes.emplace(py::reinterpret_borrow<py::buffer>(records).request());
    if (recordBytes->ndim != 1 || recordBytes->itemsize != 1 || recordBytes->strides[0] != 1 ||
        static_cast<uint64_t>(recordBytes->size) != request.count * kRecordSize)
      throw py::value_error("the records do not match the facets");
    request.records = static_cast<const uint8_t*>(recordBytes->ptr);
  }
  if (!colors.is_none()) {
    c8 = Converted<Array<uint8_t>>(colors);
    request.colors = c8.data();
  }
  if (!hasColor.is_none()) {
    has = Converted<Array<bool>>(hasColor);
    request.hasColor = has.data();
  }
  if (!defaultColor.is_none()) request.defaultColor = defaultColor.cast<std::array<int, 4>>();
  if (!solids.is_none()) {
    for (py::handle item : solids) {
      auto t = item.cast<py::tuple>();
      py::object encoded = py::reinterpret_steal<py::object>(
          PyUnicode_AsEncodedString(t[0].ptr(), "utf-8", "surrogateescape"));
      if (!encoded) throw py::error_already_set();
      request.solids.push_back({encoded.cast<std::string>(), t[1].cast<uint64_t>(), t[2].cast<uint64_t>()});
    }
  }
  WriteOutcome outcome;
  {
    py::gil_scoped_release unlocked;
    try {
      Save(request, outcome);
    } catch (const std::bad_alloc&) {
      outcome.ok = false;
      outcome.events.push_back({ZEVAEventKind::Error, "Not enough memory for the facets.\n"});
    }
  }
  py::dict out;
  out["ok"] = outcome.ok;
  out["errno"] = outcome.osErrno;
  out["text"] = outcome.text;
  out["events"] = EventList(outcome.events);
  if (const std::optional<BeyondFloat>& beyond = outcome.beyondFloat)
    out["beyond_float"] = py::make_tuple(beyond->field, beyond->facet, beyond->component, beyond->value);
  return out;
}

}  // namespace

void BindWrite(py::module_& module) {
  module.def("write", &Write, py::arg("path"), py::arg("vectors"), py::kw_only(), py::arg("normals") = py::none(),
             py::arg("colors") = py::none(), py::arg("has_color") = py::none(), py::arg("default_color") = py::none(),
             py::arg("text") = false, py::arg("float_text") = false, py::arg("solids") = py::none(),
             py::arg("exact_colors") = false, py::arg("durable") = true, py::arg("records") = py::none(),
             py::arg("threads") = 0u,
             "Writes the facets to path (bytes) through a writing document; returns {ok, errno, text, events}, and "
             "beyond_float (field, facet, component, value) for a double that a float cannot hold, when the save "
             "was refused for it.");
}

}  // namespace zevapy
