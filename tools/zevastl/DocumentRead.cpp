// Reading one file through the plug-in's document and its representation library.
#include "DocumentRead.h"

#include "Inputs.h"
#include "Representations.h"

#include "EventCapture.h"
#include "NewDocument.h"

#include <new>

namespace zevastl {

namespace {

// Turns one input into facet records and sorts a failed read into refusal by the system, bad
// content or lack of memory. Read resolves the path to a file, makes a document for it, gets the
// document's representation and lets that fill the records; FacetLines later asks the same
// representation. Memory failures are noticed through a per-thread count, which a process-wide new
// handler raises and MemoryWatch compares with the value it started from.
thread_local uint64_t failedAllocations = 0;

// The throw is needed: operator new calls its handler again for as long as the handler returns,
// and this one frees nothing.
void CountFailedAllocation() {
  ++failedAllocations;
  throw std::bad_alloc();
}

}  // namespace

MemoryWatch::MemoryWatch() noexcept {
  static const bool installed = [] {
    std::set_new_handler(&CountFailedAllocation);
    return true;
  }();
  (void)installed;
  // Failures from before the watch do not count: with 2 on the counter here, RanOut turns true at
  // 3.
  start_ = failedAllocations;
}

bool MemoryWatch::RanOut() const noexcept { return failedAllocations != start_; }

const char* ReadFailureText(const MemoryWatch& watch) noexcept {
  return watch.RanOut() ? "out of memory" : "cannot be read as an STL file";
}

bool DocumentRead::Read(PluginHost& host, const std::string& path, bool translateColors, unsigned threads,
                        std::string& why) {
  threads_ = threads;
  const std::string file = InputFile(path, why);
  // The kind is told from the wording of why, so the texts compared here must match those in
  // Inputs.cpp: "is empty" gives Content, "No such file or directory" gives System.
  if (file.empty()) {
    // A stream stopped for what came, or an empty file, failed for its content; else the system
    // refused the file.
    failure_ = why.rfind("is not an STL file", 0) == 0 || why == "is empty" ? ReadFailure::Content
                                                                             : ReadFailure::System;
    return false;
  }
  failure_ = ReadFailure::Content;
  progress_ = std::make_unique<Progress>(path, FileBytes(file));
  // What the read says is this input's, and the job's output shows it as well.
  const zevahost::EventCapture events(
      [this](const zevahost::CapturedEvent& event) { warnings_.emplace_back(event.Line()); },
      zevahost::EventCapture::Passing::ToOuter);
  zevahost::MadeDocument<> made =
      zevahost::NewReadDocument(host.ReadFactory(), file, {.translateColors = translateColors, .threads = threads});
  if (!made) {
    failure_ = ReadFailure::System;
    why = made.why;
    return false;
  }
  failure_ = ReadFailure::Content;
  document_ = std::move(made.document);
  representation_ = ReadingRepresentation(*document_, why);
  if (!representation_) return false;
  const MemoryWatch memory;
  const uint32_t result = representation_->ReadRecords(records_);
  if (result != 0) {
    why = ReadFailureText(memory);
    if (memory.RanOut()) failure_ = ReadFailure::Memory;
    return false;
  }
  failure_ = ReadFailure::None;
  return true;
}

const char* ReadFailureKind(ReadFailure failure) noexcept {
  switch (failure) {
    case ReadFailure::System: return "ReadOSError";
    case ReadFailure::Content: return "ReadContentError";
    case ReadFailure::Memory: return "MemoryError";
    case ReadFailure::None: break;
  }
  return "ReadContentError";
}

bool DocumentRead::FacetLines(const std::vector<uint64_t>& facets, std::vector<uint64_t>& lines) {
  lines.assign(facets.size(), 0);
  // An empty request succeeds even before a Read; a binary file with facets asked for gives false
  // and leaves the zeros in lines.
  if (!representation_ || records_.binary || facets.empty()) return facets.empty();
  return representation_->FacetLines(facets.data(), facets.size(), lines.data()) == 0;
}

}  // namespace zevastl
