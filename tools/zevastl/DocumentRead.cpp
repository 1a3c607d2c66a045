// Reading one file through the plug-in's document and its representation library.
#include "DocumentRead.h"

#include "Inputs.h"
#include "Representations.h"

#include "EventCapture.h"
#include "NewDocument.h"

namespace zevastl {

bool DocumentRead::Read(PluginHost& host, const std::string& path, bool translateColors, std::string& why) {
  const std::string file = InputFile(path, why);
  failure_ = ReadFailure::System;
  if (file.empty()) return false;
  failure_ = ReadFailure::Content;
  progress_ = std::make_unique<Progress>(path, FileBytes(file));
  // What the read says is this input's, and the job's output shows it as well.
  const zevahost::EventCapture events(
      [this](const zevahost::CapturedEvent& event) { warnings_.emplace_back(event.Line()); },
      zevahost::EventCapture::Passing::ToOuter);
  zevahost::MadeDocument<> made =
      zevahost::NewReadDocument(host.ReadFactory(), file, {.translateColors = translateColors});
  if (!made) {
    why = made.why;
    return false;
  }
  document_ = std::move(made.document);
  representation_ = ReadingRepresentation(*document_, why);
  if (!representation_) return false;
  const uint32_t result = representation_->ReadRecords(records_);
  if (result != 0) {
    why = "cannot be read as an STL file";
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
  if (!representation_ || records_.binary || facets.empty()) return facets.empty();
  return representation_->FacetLines(facets.data(), facets.size(), lines.data()) == 0;
}

}  // namespace zevastl
