// Reading an STL file, from a path, a descriptor or memory, into one buffer of records that numpy
// views without a copy.
#pragma once

#include "EventCapture.h"
#include "NewDocument.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLTypes.h"

#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace zevapy {

// One read of one file into a facet buffer, and everything the document told about it. The
// Python side holds it for as long as an array over its buffer lives.
class ReadDocument {
 public:
  ReadDocument() = default;
  ~ReadDocument();
  ReadDocument(const ReadDocument&) = delete;
  ReadDocument& operator=(const ReadDocument&) = delete;

  // Runs without the interpreter lock. fd is the file opened by the caller, used for the checks;
  // the document reads path, on up to threads threads (0: one per core).
  void Read(const std::string& path, int fd, bool strict, bool colors, unsigned threads);

  zevahost::DocumentHandle<ZEVASTLDocument> document;
  const uint8_t* data = nullptr;
  uint64_t count = 0;
  bool ok = false;
  int openErrno = 0;    // the file could not be opened: errno
  std::string problem;  // why the read failed, when no event says it, or the kit's reason for no document
  bool outOfMemory = false;  // the read failed because memory ran out
  bool binary = false;
  int colorFormat = ZEVASTLColorFormatUndetermined;
  std::optional<std::array<int, 4>> defaultColor;
  std::optional<std::string> header;
  std::vector<zevahost::CapturedEvent> events;
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> solids;
  bool complete = true;
  // The document can read its file again (to find the lines of facets): not so for an STL read
  // from memory, whose descriptor is closed after the read and whose path may then name another.
  bool rereadable = true;
  // A read through a caller's descriptor keeps a duplicate of it, so that the path the document
  // reads names the same file for as long as the document lives, whatever the caller closes.
  int keptDescriptor = -1;
};

// The Document class (ok, open_errno, problem, out_of_memory, count, binary, color_format,
// default_color, header, events, solids, complete, buffer(), decode_colors()) and read_path,
// read_memory and read_descriptor; the examination binding adds its methods to the class.
pybind11::class_<ReadDocument> BindRead(pybind11::module_& module);

}  // namespace zevapy
