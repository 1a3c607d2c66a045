// zevastl: inspect and convert STL files through the STL plug-in, loaded as a host loads it.
#include "DocumentRead.h"
#include "Inputs.h"
#include "Inspect.h"
#include "PluginHost.h"
#include "Progress.h"
#include "RenderCommand.h"
#include "Signals.h"
#include "ZevastlBridge.h"

#include "ZEVAEvent.h"
#include "ZEVAFile.h"
#include "ZEVAPlatformLayer.h"
#include "ZEVAReferenceCount.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZEVASTL_VERSION
#define ZEVASTL_VERSION "unknown"
#endif

namespace {

using zevastl::kExitFailed;
using zevastl::kExitOk;
using zevastl::kExitUsage;
using zevastl::UsageError;

constexpr char kUsage[] =
    "usage: zevastl <command> [options]\n"
    "\n"
    "commands:\n"
    "  info FILE...        what an STL file holds: form, facets, solids, colours, box, area, volume\n"
    "  check FILE...       whether a mesh is fit to print: open, non-manifold and flipped edges, ...\n"
    "  convert IN OUT      write IN again as OUT, binary unless --text\n"
    "  render IN OUT.png   draw IN into a PNG image\n"
    "\n"
    "FILE may be a folder (its *.stl files) or - (standard input). --json output is JSON Lines.\n"
    "\n"
    "  zevastl <command> --help   more on one command\n"
    "  zevastl --version          the version\n";

constexpr char kConvertUsage[] =
    "usage: zevastl convert IN OUT [--text | --binary] [--no-color] [--strict]\n"
    "\n"
    "Reads IN and writes OUT, binary unless --text. IN may be - (standard input), OUT - (standard\n"
    "output). OMX_SAVE_MODE, when set, decides the form: an explicit --text or --binary it\n"
    "overrides gets a warning. Facet colours and the default colour of a binary file survive a\n"
    "binary conversion.\n"
    "\n"
    "  --text       write the text form\n"
    "  --binary     write the binary form (the default)\n"
    "  --no-color   do not translate colours\n"
    "  --strict     check the keywords of a text file strictly\n"
    "\n"
    "Exit status: 0 when OUT was written, 1 when IN could not be read or OUT not written, 2 for a\n"
    "wrong command line.\n";

// The plug-in's events, one line each on standard error, with the output of the file they
// belong to.
void PrintEvent(ZEVAEventKind kind, const char* text, void*) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const char* name = kind == ZEVAEventKind::Error ? "error" : kind == ZEVAEventKind::Warning ? "warning" : "message";
  if (zevastl::JobOutput* job = zevastl::CurrentJob()) {
    job->err += std::string(name) + ": " + line + "\n";
    job->events.push_back(line);
    return;
  }
  std::fprintf(stderr, "%s: %s\n", name, line.c_str());
}

void Fail(zevastl::JobOutput& output, const std::string& file, const std::string& why) {
  output.err += "zevastl: " + file + ": " + why + "\n";
  output.status = kExitFailed;
}

// Holds a reference and gives it up at the end of the scope.
template <class T>
struct Released {
  T* object;
  ~Released() {
    if (object) object->LowerReference();
  }
};

// A file in the temporary folder that nobody else finds and that goes with the tool however it
// ends (a signal included, where the system has unnamed files); saves write through its path and
// reads open it anew.
using ZEVAPlatform::ScratchFile;

bool CopyToStandardOutput(const std::string& path) {
  const bool copied = ZEVAPlatform::CopyFileToStream(path, stdout);
  return std::fflush(stdout) == 0 && copied;
}

void Convert(PluginHost& host, const std::string& in, const std::string& out, const zevastl::CommandLine& line,
             zevastl::JobOutput& output) {
  const bool text = line.Has("--text");
  const bool explicitForm = text || line.Has("--binary");
  const bool translate = !line.Has("--no-color");
  std::string source = in;
  if (in == "-") {
    std::string why;
    source = zevastl::StandardInputPath(why);
    if (source.empty()) return Fail(output, in, why);
  }
  if (const std::string problem = zevastl::InputProblem(source); !problem.empty()) return Fail(output, in, problem);

  // Standard output gets the file only once the whole save succeeded: a save written to the
  // descriptor itself could not take back what a failure left half written there.
  std::unique_ptr<ScratchFile> scratch;
  std::string target = out;
  if (out == "-") {
    scratch = std::make_unique<ScratchFile>("zevastl-out");
    if (scratch->Path().empty()) return Fail(output, out, "no temporary file for standard output");
    target = scratch->Path();
  }

  Released<ZEVADocument> reading{host.CreateReadDocument()};
  Released<ZEVADocument> writing{host.CreateWriteDocument()};
  if (!reading.object || !writing.object) return Fail(output, in, "the plug-in made no document");
  reading.object->SetFileHandle(ZEVAFileHandle(new ZEVAFile(source.c_str())));
  reading.object->SetUserOption(ZEVAString("TranslateAttributes"), ZEVAValue(translate));
  reading.object->ProcessUserOptions();
  reading.object->DoLoadHeader();

  writing.object->SetFileHandle(ZEVAFileHandle(new ZEVAFile(target.c_str())));
  // The save mode goes in as the user's option, so OMX_SAVE_MODE still has the last word.
  writing.object->SetUserOption(ZEVAString("*.Writer.SaveMode"), ZEVAValue(int32_t{text ? 0 : 2}));
  writing.object->SetUserOption(ZEVAString("TranslateAttributes"), ZEVAValue(translate));
  writing.object->ProcessUserOptions();
  ZEVARepType visualization("Visualization");
  ZEVAImportRepresentation* made = nullptr;
  if (writing.object->GetQuorvalImportRep(visualization, made).IsFailure() || !made)
    return Fail(output, out, "the plug-in could not load its Visualization representation");
  ZEVAHandle<ZEVAImportRepresentation> representation(made);
  auto* transfer = ZevastlBridgeCast<ZevastlTransferRepresentation>(made, kZevastlTransferName);
  if (!transfer) return Fail(output, out, "the plug-in's Visualization representation is not the one this program was built with");
  const bool writesText = transfer->WritesText();
  if (explicitForm && writesText != text) {
    output.err += "zevastl: warning: OMX_SAVE_MODE decides the form of " + out + ": " +
                  (writesText ? "text" : "binary") + ", although " + (text ? "--text" : "--binary") + " was given\n";
  }
  ZevastlTransferOptions options;
  options.translateColors = translate;
  struct stat info;
  zevastl::Progress progress(in, ::stat(source.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0);
  if (transfer->TakeFrom(reading.object, options) != 0) return Fail(output, in, "cannot be read as an STL file");
  progress.Stage("writing", false);
  if (writing.object->DoSave().IsFailure()) return Fail(output, out, "cannot be written");
  if (scratch && !CopyToStandardOutput(target)) return Fail(output, out, "cannot be written");
}

int RunConvert(PluginHost& host, const std::vector<std::string>& args) {
  const zevastl::CommandLine line =
      zevastl::ParseCommandLine(args, {"--text", "--binary", "--no-color", "--strict"}, false);
  if (!line.error.empty()) return UsageError(line.error, kConvertUsage);
  if (line.help) {
    std::fputs(kConvertUsage, stdout);
    return kExitOk;
  }
  if (line.Has("--text") && line.Has("--binary")) return UsageError("--text and --binary exclude each other", kConvertUsage);
  if (line.operands.size() < 2) return UsageError("convert needs an input and an output file", kConvertUsage);
  if (line.operands.size() > 2)
    return UsageError("convert takes one input and one output file; \"" + line.operands[2] + "\" is one too many",
                      kConvertUsage);
  if (std::atomic<bool>* stringent = host.StringentFormatCheck()) stringent->store(line.Has("--strict"));
  return zevastl::RunJobs(1, 1, [&](size_t, zevastl::JobOutput& output) {
    Convert(host, line.operands[0], line.operands[1], line, output);
  });
}

}  // namespace

int main(int argc, char** argv) {
  zevastl::InstallSignalHandlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("a command is needed", kUsage);
  if (args[0] == "--version") {
    std::printf("zevastl %s\n", ZEVASTL_VERSION);
    return kExitOk;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command != "info" && command != "check" && command != "convert" && command != "render")
    return UsageError("unknown command " + command, kUsage);

  ZEVAEventListeners::AddListener(&PrintEvent, nullptr);
  PluginHost host;
  std::string error;
  if (!host.Load(error)) {
    std::fprintf(stderr, "zevastl: %s\n", error.c_str());
    return kExitFailed;
  }
  if (command == "info") return zevastl::RunInfo(host, args);
  if (command == "check") return zevastl::RunCheck(host, args);
  if (command == "render") return zevastl::RunRender(host, args);
  return RunConvert(host, args);
}
