// The native half of the zevastl package: reading and writing documents of the STL plug-in,
// driven as a host drives them, with facet buffers handed to numpy without a copy.
#include "OptionGate.h"

#include "ZEVAEvent.h"
#include "ZEVAFile.h"
#include "ZEVAGeometry.h"
#include "ZEVAOption.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVASTLSolidRange.h"
#include "ZEVAString.h"
#include "ZevastlAnalysis.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

using namespace ZEVASTLFormat;

struct Event {
  int kind;  // 0 message, 1 warning, 2 error
  std::string text;
};

// Events go to every listener of the process; each operation collects those fired on its own
// thread, which is the thread the plug-in fires them on.
thread_local std::vector<Event>* tEvents = nullptr;

void CollectEvent(ZEVAEventKind kind, const char* text, void*) {
  if (!tEvents) return;
  try {
    tEvents->push_back({static_cast<int>(kind), text ? text : ""});
  } catch (const std::bad_alloc&) {
    // A listener must not throw into the plug-in; the event is lost.
  }
}

class EventScope {
 public:
  explicit EventScope(std::vector<Event>& events) : previous_(tEvents) { tEvents = &events; }
  ~EventScope() { tEvents = previous_; }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  std::vector<Event>* previous_;
};

py::list EventList(const std::vector<Event>& events) {
  py::list out;
  for (const Event& e : events)
    out.append(py::make_tuple(e.kind, py::reinterpret_steal<py::object>(PyUnicode_DecodeUTF8(
                                          e.text.data(), static_cast<Py_ssize_t>(e.text.size()), "replace"))));
  return out;
}

// Names from files are bytes; undecodable ones survive the trip through str and back.
py::str Name(const std::string& bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

struct DocumentRelease {
  void operator()(ZEVASTLDocument* document) const noexcept {
    if (document) document->LowerReference();
  }
};
using DocumentPtr = std::unique_ptr<ZEVASTLDocument, DocumentRelease>;

DocumentPtr NewDocument(bool reading) {
  ZEVADocument* made = nullptr;
  const uint32_t result = reading ? ZEVASTLCreateReadDocument(&made) : ZEVASTLCreateWriteDocument(&made);
  if (result != 0 || !made) throw std::bad_alloc();
  return DocumentPtr(static_cast<ZEVASTLDocument*>(made));
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// One read of one file into a facet buffer, and everything the document told about it. The
// Python side holds it for as long as an array over its buffer lives.
class ReadDocument {
 public:
  DocumentPtr document;
  const uint8_t* data = nullptr;
  uint64_t count = 0;
  bool ok = false;
  int openErrno = 0;           // the file could not be opened: errno
  std::string problem;         // why the read failed, when no event says it
  bool binary = false;
  int colorFormat = ZEVASTLColorFormatUndetermined;
  std::optional<std::array<int, 4>> defaultColor;
  std::optional<std::string> header;
  std::vector<Event> events;
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> solids;
  bool complete = true;
  // The document can read its file again (to find the lines of facets): not so for an STL read
  // from memory, whose descriptor is closed after the read and whose path may then name another.
  bool rereadable = true;

  // Runs without the interpreter lock. fd is the file opened by the caller, used for the checks;
  // the document reads path.
  void Read(const std::string& path, int fd, bool strict, bool colors) {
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
    zevapy::OptionScope options(strict);
    EventScope collect(events);
    document = NewDocument(true);
    document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(ZEVAFilePath(path.c_str()))));
    document->SetUserOption(ZEVAString(ZEVAOptionName::TranslateAttributes), ZEVAValue(colors));
    document->ProcessUserOptions();
    document->DoLoadHeader();
    const uint8_t* records = nullptr;
    uint64_t size = 0, facets = 0;
    const ZEVAResult result = document->GetFacetBuffer(records, size, facets);
    if (result.Code() == ZEVAResultCode::FileNotFound) {
      openErrno = ENOENT;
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

  py::array Buffer(py::object self) {
    static uint8_t none = 0;
    uint8_t* bytes = count ? const_cast<uint8_t*>(data) : &none;
    // The document no longer touches its buffer once the read is over, so the array may write.
    return py::array(py::dtype::of<uint8_t>(), {static_cast<py::ssize_t>(count * kRecordSize)}, {1}, bytes, self);
  }
};

std::unique_ptr<ReadDocument> ReadPath(const std::string& path, bool strict, bool colors) {
  auto read = std::make_unique<ReadDocument>();
  py::gil_scoped_release unlocked;
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) read->openErrno = errno;
  else read->Read(path, fd.get(), strict, colors);
  return read;
}

// An STL held in memory is read as the file of an anonymous memory descriptor, so it takes the
// same road as every file.
std::unique_ptr<ReadDocument> ReadMemory(py::buffer source, bool strict, bool colors) {
  py::buffer_info view = source.request();
  if (view.ndim != 1 || (!view.strides.empty() && view.strides[0] != view.itemsize))
    throw py::value_error("the data must be a contiguous bytes-like object");
  auto read = std::make_unique<ReadDocument>();
  const auto* bytes = static_cast<const char*>(view.ptr);
  const size_t size = static_cast<size_t>(view.size * view.itemsize);
  py::gil_scoped_release unlocked;
  read->rereadable = false;
  Descriptor fd(::memfd_create("zevastl", MFD_CLOEXEC));
  if (fd.get() < 0) {
    read->openErrno = errno;
    return read;
  }
  for (size_t done = 0; done < size;) {
    const ssize_t put = ::write(fd.get(), bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      read->openErrno = put < 0 ? errno : EIO;
      return read;
    }
    done += static_cast<size_t>(put);
  }
  read->Read("/proc/self/fd/" + std::to_string(fd.get()), fd.get(), strict, colors);
  return read;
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

namespace analysis = zevastl::analysis;

py::object Bounds(const analysis::Measures& m) {
  if (!m.hasBounds) return py::none();
  return py::make_tuple(py::make_tuple(m.minimum[0], m.minimum[1], m.minimum[2]),
                        py::make_tuple(m.maximum[0], m.maximum[1], m.maximum[2]));
}

py::dict MeasuresDict(const analysis::Measures& m) {
  py::dict out;
  out["facets"] = m.facets;
  out["bbox"] = Bounds(m);
  out["area"] = m.area;
  out["closed"] = m.closed;
  out["volume"] = m.volume;
  return out;
}

py::dict Examine(const ReadDocument& read, unsigned threads) {
  analysis::Measures m;
  {
    py::gil_scoped_release unlocked;
    analysis::Options options;
    options.threads = threads;
    m = analysis::Examine(read.data, read.count, options);
  }
  return MeasuresDict(m);
}

py::tuple CountColors(const ReadDocument& read) {
  analysis::ColorCounts c;
  {
    py::gil_scoped_release unlocked;
    c = analysis::CountColors(read.data, read.count, static_cast<ZEVASTLColorFormat>(read.colorFormat));
  }
  return py::make_tuple(c.coloredFacets, c.differentColors);
}

// Lines of the "facet" keywords of the given records of a text file; empty where the document
// cannot find them (the file changed since the read).
std::vector<uint64_t> FacetLines(ZEVASTLDocument& document, const std::vector<uint64_t>& facets) {
  std::vector<uint64_t> lines(facets.size());
  if (!facets.empty() && document.GetFacetLines(facets.data(), facets.size(), lines.data()).IsSuccess()) return lines;
  return {};
}

py::dict Check(ReadDocument& read, unsigned threads) {
  analysis::CheckReport r;
  std::vector<std::pair<int, uint64_t>> examples;  // kind, facet
  std::vector<uint64_t> lines;
  {
    py::gil_scoped_release unlocked;
    analysis::Options options;
    options.threads = threads;
    r = analysis::Check(read.data, read.count, options);
    std::vector<uint64_t> facets;
    for (size_t kind = 0; kind < analysis::kProblemKinds; ++kind)
      for (uint64_t facet : r.examples[kind]) {
        examples.emplace_back(static_cast<int>(kind), facet);
        facets.push_back(facet);
      }
    if (!read.binary && read.rereadable && read.document) lines = FacetLines(*read.document, facets);
  }
  py::dict out = MeasuresDict(r.measures);
  out["degenerate_facets"] = r.degenerateFacets;
  out["nonfinite_facets"] = r.nonfiniteFacets;
  out["zero_normals"] = r.zeroNormals;
  out["flipped_normals"] = r.flippedNormals;
  out["duplicate_facets"] = r.duplicateFacets;
  out["boundary_edges"] = r.boundaryEdges;
  out["nonmanifold_edges"] = r.nonmanifoldEdges;
  out["inconsistent_edges"] = r.inconsistentEdges;
  out["parts"] = r.parts;
  out["inside_out"] = r.insideOut;
  out["problems"] = r.Problems(read.complete);
  py::list list;
  for (size_t i = 0; i < examples.size(); ++i) {
    py::dict e;
    e["kind"] = analysis::ProblemName(static_cast<analysis::Problem>(examples[i].first));
    e["facet"] = examples[i].second;
    if (read.binary) e["byte"] = kDataOffset + examples[i].second * kRecordSize;
    else if (i < lines.size()) e["line"] = lines[i];
    list.append(e);
  }
  out["examples"] = list;
  return out;
}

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
  std::optional<std::array<int, 4>> defaultColor;
  std::vector<Solid> solids;
};

struct WriteOutcome {
  bool ok = false;
  int openErrno = 0;
  bool text = false;  // the form written, which OMX_SAVE_MODE may have decided
  std::vector<Event> events;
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
  if (!request.colors || (request.hasColor && !request.hasColor[i])) return kTopBit;  // the object's colour
  const uint8_t* c = request.colors + 4 * i;
  if (request.exactColors)
    return static_cast<uint16_t>(((c[0] >> 3) | ((c[1] >> 3) << 5) | ((c[2] >> 3) << 10)) & kColorBits);
  return EncodeRed0Green5Blue10(c[0], c[1], c[2]);
}

// A large buffer filled once: every 4 KiB page of it costs a fault on first touch, a large page
// costs one for 2 MiB. Only advice: where the system has no large pages nothing changes.
void PreferLargePages(void* data, uint64_t size) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  if (size < 4 * kLarge) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Records from floats or, where a double text write became binary through OMX_SAVE_MODE, from
// doubles, narrowed as the writer narrows them.
template <class T>
std::unique_ptr<uint8_t[]> MakeRecords(const WriteRequest& request, const Values<T>& vectors, const Values<T>& normals,
                                       bool translate, uint64_t& bytes) {
  bytes = request.count * kRecordSize;
  std::unique_ptr<uint8_t[]> records(new uint8_t[bytes ? bytes : 1]);
  PreferLargePages(records.get(), bytes);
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

// Facets a document has not taken yet.
struct FacetList {
  ZEVADynamicArray<ZEVASTLDatFacet> facets;
  ~FacetList() {
    for (ZEVASTLDatFacet* facet : facets) delete facet;
  }
};

// Bodies a document has not taken yet; each destroys its facets.
struct BodyList {
  ZEVADynamicArray<ZEVASTLDatBody> bodies;
  ~BodyList() {
    for (ZEVASTLDatBody* body : bodies) delete body;
  }
};

// Named solids go to the document as bodies of facets; without them the facets go as one list,
// which the writer puts in one solid of its fixed name.
void GiveFacets(ZEVASTLDocument& document, const WriteRequest& request) {
  if (!request.solids.empty()) {
    BodyList list;
    list.bodies.Reserve(request.solids.size());
    for (const Solid& solid : request.solids) {
      std::unique_ptr<ZEVASTLDatBody> body(new ZEVASTLDatBody(ZEVAString::FromUtf8(solid.name)));
      body->ReserveFacets(solid.stop - solid.start);
      for (uint64_t i = solid.start; i < solid.stop; ++i) {
        std::unique_ptr<ZEVASTLDatFacet> facet(MakeFacet(request, i));
        body->AddFacet(facet.get());
        facet.release();
      }
      list.bodies.Add(body.get());
      body.release();
    }
    document.AddSolidBodies(list.bodies);
    list.bodies.Clear();
    return;
  }
  FacetList list;
  list.facets.Reserve(request.count);
  for (uint64_t i = 0; i < request.count; ++i) {
    std::unique_ptr<ZEVASTLDatFacet> facet(MakeFacet(request, i));
    list.facets.Add(facet.get());
    facet.release();
  }
  document.AddFacets(list.facets);
  list.facets.Clear();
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

// Where the target cannot be written at all, the reason as an errno; 0 when a save may be tried.
int TargetProblem(const std::string& path) {
  if (path.empty()) return ENOENT;
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // Devices and pipes are written in place; a regular file is replaced from its folder.
    if (!S_ISREG(info.st_mode)) return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
  }
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  if (::stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

// Whether every record's attribute word is 0. The records are read once from memory, far more
// than any cache holds, so the reading is shared out over a few threads.
bool AttributeWordsAllZero(const uint8_t* records, uint64_t count) {
  constexpr uint64_t kLeastPerThread = uint64_t{1} << 18;
  const unsigned threads = static_cast<unsigned>(
      std::clamp<uint64_t>(count / kLeastPerThread, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
  const auto zero = [records](uint64_t begin, uint64_t end) {
    uint16_t any = 0;
    for (uint64_t i = begin; i < end; ++i) any |= LoadLE16(records + i * kRecordSize + kAttributeOffset);
    return any == 0;
  };
  if (threads == 1) return zero(0, count);
  std::vector<char> results(threads, 0);
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t)
    helpers.emplace_back([&, t] { results[t] = zero(count * t / threads, count * (t + 1) / threads); });
  results[0] = zero(0, count / threads);
  for (std::thread& helper : helpers) helper.join();
  return std::all_of(results.begin(), results.end(), [](char r) { return r != 0; });
}

// Runs without the interpreter lock.
void Save(const WriteRequest& request, WriteOutcome& outcome) {
  if ((outcome.openErrno = TargetProblem(request.path)) != 0) return;
  const bool translate = !request.text && (request.colors || request.defaultColor);
  EventScope collect(outcome.events);
  std::unique_ptr<uint8_t[]> built;  // records made here, viewed by the document until its save ends
  DocumentPtr document = NewDocument(false);
  document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(ZEVAFilePath(request.path.c_str()))));
  // The save mode goes in as the user's option, so OMX_SAVE_MODE still has the last word.
  document->SetUserOption(ZEVAString("*.Writer.SaveMode"), ZEVAValue(int32_t{request.text ? 0 : 2}));
  document->SetUserOption(ZEVAString(ZEVAOptionName::TranslateAttributes), ZEVAValue(translate));
  document->SetUserOption(ZEVAString(ZEVASTLOptionDoc::kFlushToDiskUserKey), ZEVAValue(request.durable));
  if (request.text)
    document->SetUserOption(ZEVAString("*.Writer.TextPrecision"),
                            ZEVAValue(ZEVAString(request.floatText ? "float" : "double")));
  document->ProcessUserOptions();
  outcome.text = document->GetFileFormat() == ZEVASTLFileFormatText;
  if (request.defaultColor) {
    const auto& c = *request.defaultColor;
    document->SetDefaultColor(ZEVARGBColor(static_cast<uint16_t>(c[0]), static_cast<uint16_t>(c[1]),
                                           static_cast<uint16_t>(c[2]), static_cast<uint16_t>(c[3])));
  }
  if (request.vectors64 && outcome.text) {
    GiveFacets(*document, request);
  } else {
    uint64_t bytes = request.count * kRecordSize;
    // Text takes only the numbers of a record; binary takes its word too, which must then be the
    // one written without colours.
    const uint8_t* records = request.records;
    if (!records || (!outcome.text && (translate || !AttributeWordsAllZero(records, request.count)))) {
      built = request.vectors64 ? MakeRecords(request, request.vectors64, request.normals64, translate, bytes)
                                : MakeRecords(request, request.vectors32, request.normals32, translate, bytes);
      records = built.get();
    }
    if (document->SetFacetBufferView(records, bytes, request.count).IsFailure()) return;
    if (outcome.text && !request.solids.empty()) document->SetFacetBufferSolids(BufferSolids(request));
  }
  outcome.ok = document->DoSave().IsSuccess();
}

template <class T>
using Array = py::array_t<T, py::array::c_style | py::array::forcecast>;

py::dict Write(const std::string& path, py::array vectors, py::object normals, py::object colors, py::object hasColor,
               py::object defaultColor, bool text, bool floatText, py::object solids, bool exactColors,
               bool durable, py::object records) {
  WriteRequest request;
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
    v64 = Input<double>::ensure(vectors);
    request.vectors64 = ValuesOf(v64);
    request.count = static_cast<uint64_t>(v64.shape(0));
    if (!normals.is_none()) {
      n64 = Input<double>::ensure(normals);
      request.normals64 = ValuesOf(n64);
    }
  } else {
    v32 = Input<float>::ensure(vectors);
    request.vectors32 = ValuesOf(v32);
    request.count = static_cast<uint64_t>(v32.shape(0));
    if (!normals.is_none()) {
      n32 = Input<float>::ensure(normals);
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
    c8 = Array<uint8_t>::ensure(colors);
    request.colors = c8.data();
  }
  if (!hasColor.is_none()) {
    has = Array<bool>::ensure(hasColor);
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
      outcome.events.push_back({2, "Not enough memory for the facets.\n"});
    }
  }
  py::dict out;
  out["ok"] = outcome.ok;
  out["errno"] = outcome.openErrno;
  out["text"] = outcome.text;
  out["events"] = EventList(outcome.events);
  return out;
}

}  // namespace

PYBIND11_MODULE(_zevastl, m) {
  m.doc() = "The STL plug-in's documents, for the zevastl package.";
  // A host calls the load hook once, before its first document.
  ZEVASTLLoader();
  ZEVAEventListeners::AddListener(&CollectEvent, nullptr);

  py::class_<ReadDocument>(m, "Document")
      .def_readonly("ok", &ReadDocument::ok)
      .def_readonly("open_errno", &ReadDocument::openErrno)
      .def_readonly("problem", &ReadDocument::problem)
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
      .def("buffer", [](py::object self) { return self.cast<ReadDocument&>().Buffer(self); })
      .def("decode_colors", &DecodeColors)
      .def("examine", &Examine, py::arg("threads"))
      .def("check", &Check, py::arg("threads"))
      .def("count_colors", &CountColors);

  m.def("read_path", &ReadPath, py::arg("path"), py::arg("strict"), py::arg("colors"));
  m.def("read_memory", &ReadMemory, py::arg("data"), py::arg("strict"), py::arg("colors"));
  m.def("write", &Write, py::arg("path"), py::arg("vectors"), py::arg("normals"), py::arg("colors"),
        py::arg("has_color"), py::arg("default_color"), py::arg("text"), py::arg("float_text"), py::arg("solids"),
        py::arg("exact_colors"), py::arg("durable"), py::arg("records") = py::none());
}
