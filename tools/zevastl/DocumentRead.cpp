// Reading one file through the plug-in's document and its representation library.
#include "DocumentRead.h"

#include "Inputs.h"
#include "JobPool.h"

#include "ZEVAFile.h"
#include "ZEVARepType.h"
#include "ZEVAString.h"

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

DocumentRead::~DocumentRead() {
  if (representation_) representation_->LowerReference();
  if (document_) document_->LowerReference();
}

bool DocumentRead::Read(PluginHost& host, const std::string& path, bool translateColors, std::string& why) {
  std::string file = path;
  if (path == "-") {
    file = StandardInputPath(why);
    if (file.empty()) return false;
  }
  if (why = InputProblem(file); !why.empty()) return false;
  progress_ = std::make_unique<Progress>(path, FileBytes(file));
  document_ = host.CreateReadDocument();
  if (!document_) {
    why = "the plug-in made no document";
    return false;
  }
  document_->SetFileHandle(ZEVAFileHandle(new ZEVAFile(file.c_str())));
  document_->SetUserOption(ZEVAString("TranslateAttributes"), ZEVAValue(translateColors));
  JobOutput* job = CurrentJob();
  const size_t before = job ? job->events.size() : 0;
  document_->ProcessUserOptions();
  document_->DoLoadHeader();
  ZEVARepType visualization("Visualization");
  ZEVAExportRepresentation* made = nullptr;
  if (document_->GetQuorvalExportRep(visualization, made).IsFailure() || !made) {
    why = "the plug-in could not load its Visualization representation";
    return false;
  }
  made->RaiseReference();
  representation_ = ZevastlBridgeCast<ZevastlReadingRepresentation>(made, kZevastlReadingName);
  if (!representation_) {
    made->LowerReference();
    why = "the plug-in's Visualization representation is not the one this program was built with";
    return false;
  }
  const uint32_t result = representation_->ReadRecords(records_);
  if (job) warnings_.assign(job->events.begin() + static_cast<std::ptrdiff_t>(before), job->events.end());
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
