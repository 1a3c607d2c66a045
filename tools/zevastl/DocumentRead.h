// One file read through the plug-in into records, as info, check and render need it.
#pragma once

#include "PluginHost.h"
#include "Progress.h"
#include "ZevastlBridge.h"

#include "DocumentHandle.h"

#include "ZEVADocument.h"
#include "ZEVAReferenceCount.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zevastl {

// Whether memory ran out on this thread while the watch lived: a read that fails then failed for
// want of memory, not for what the file holds. Allocations that fail (in the plug-in as well) are
// counted by the process's new handler, which the first watch installs.
class MemoryWatch {
 public:
  MemoryWatch() noexcept;
  bool RanOut() const noexcept;

 private:
  uint64_t start_;
};

// The few words of a failed read: "out of memory" when memory ran out meanwhile, else that the
// file cannot be read as an STL file (its events say more).
const char* ReadFailureText(const MemoryWatch& watch) noexcept;

// Why a read gave no records: the system refused the file (it cannot be had, opened or read), its
// content is not an STL file, or memory ran out; the names of JSON's error_kind follow the Python
// package's errors for the same causes.
enum class ReadFailure : uint8_t { None, System, Content, Memory };
const char* ReadFailureKind(ReadFailure failure) noexcept;

// A reading document, its representation and the records of one read, alive as long as this
// object: Records().data stays valid until it is destroyed.
class DocumentRead {
 public:
  DocumentRead() = default;
  DocumentRead(const DocumentRead&) = delete;
  DocumentRead& operator=(const DocumentRead&) = delete;

  // Reads path ("-": standard input) into records, with the plug-in's colour translation on or
  // off, on up to threads threads (the records and events are the same for every count). false,
  // with why saying it in a few words ("No such file or directory", "is empty", "cannot be read as
  // an STL file"), when there are none; the read's events say more.
  bool Read(PluginHost& host, const std::string& path, bool translateColors, unsigned threads, std::string& why);
  // The threads the last Read gave its document.
  unsigned Threads() const noexcept { return threads_; }

  const ZevastlFacetRecords& Records() const noexcept { return records_; }
  // Why Read returned false; None when it did not.
  ReadFailure Failure() const noexcept { return failure_; }
  // The events the read fired, each without its line end.
  const std::vector<std::string>& Warnings() const noexcept { return warnings_; }
  // The progress line of this input (shown for large inputs on a terminal): reading while Read
  // runs; the caller may go on with another stage. Never null after Read began.
  Progress* ProgressLine() noexcept { return progress_.get(); }
  // The line where each facet starts, for a text file; false when the lines cannot be had.
  bool FacetLines(const std::vector<uint64_t>& facets, std::vector<uint64_t>& lines);

 private:
  // The representation goes before the document it was made for.
  zevahost::DocumentHandle<> document_;
  ZEVAHandle<ZevastlReadingRepresentation> representation_;
  ZevastlFacetRecords records_;
  std::vector<std::string> warnings_;
  std::unique_ptr<Progress> progress_;
  ReadFailure failure_ = ReadFailure::None;
  unsigned threads_ = 1;
};

}  // namespace zevastl
