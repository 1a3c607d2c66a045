// Reading one file through the plug-in's document and its representation library.
#include "DocumentRead.h"

#include "Inputs.h"

#include "EventCapture.h"
#include "NewDocument.h"

#include "ZEVARepType.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zevastl {

namespace {

uint64_t FileBytes(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

}  // namespace

std::string InputProblem(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (S_ISDIR(info.st_mode)) return "is a folder";
  if (S_ISREG(info.st_mode) && info.st_size == 0) return "is empty";
  return {};
}

bool DocumentRead::Read(PluginHost& host, const std::string& path, bool translateColors, std::string& why) {
  std::string file = path;
  if (path == "-") {
    file = StandardInputPath(why);
    if (file.empty()) return false;
  }
  if (why = InputProblem(file); !why.empty()) return false;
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
  ZEVARepType visualization("Visualization");
  ZEVAExportRepresentation* exported = nullptr;
  if (document_->GetQuorvalExportRep(visualization, exported).IsFailure() || !exported) {
    why = "the plug-in could not load its Visualization representation";
    return false;
  }
  representation_ = ZevastlBridgeCast<ZevastlReadingRepresentation>(exported, kZevastlReadingName);
  if (!representation_) {
    why = "the plug-in's Visualization representation is not the one this program was built with";
    return false;
  }
  const uint32_t result = representation_->ReadRecords(records_);
  if (result != 0) {
    why = "cannot be read as an STL file";
    return false;
  }
  return true;
}

bool DocumentRead::FacetLines(const std::vector<uint64_t>& facets, std::vector<uint64_t>& lines) {
  lines.assign(facets.size(), 0);
  if (!representation_ || records_.binary || facets.empty()) return facets.empty();
  return representation_->FacetLines(facets.data(), facets.size(), lines.data()) == 0;
}

}  // namespace zevastl
