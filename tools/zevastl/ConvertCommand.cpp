// zevastl convert: reads IN through the plug-in's reading document and hands its facets, through
// the representation library's transfer, to a writing document that saves OUT.
#include "ConvertCommand.h"

#include "CommandLine.h"
#include "DocumentRead.h"
#include "Inputs.h"
#include "JobPool.h"
#include "Progress.h"
#include "Representations.h"
#include "ZevastlBridge.h"

#include "NewDocument.h"

#include "ZEVADocument.h"
#include "ZEVAFile.h"
#include "ZEVAPlatformLayer.h"
#include "ZEVAReferenceCount.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace zevastl {

namespace {

struct ConvertArguments : Arguments {
  bool text = false;
  bool binary = false;
  bool noColor = false;
};

constexpr int kFormGroup = 1;

constexpr Option<ConvertArguments> kConvertOptions[] = {
    {.name = "--text", .help = "write the text form", .group = kFormGroup, .flag = &ConvertArguments::text},
    {.name = "--binary",
     .help = "write the binary form (the default)",
     .group = kFormGroup,
     .flag = &ConvertArguments::binary},
    {.name = "--no-color", .help = "do not translate colours", .flag = &ConvertArguments::noColor},
    kStrictOption<ConvertArguments>,
    kHelpOption<ConvertArguments>,
};

constexpr Command<ConvertArguments> kConvert{
    .doc = {.name = "convert",
            .operands = {"IN OUT"},
            .summary = "write IN again as OUT, binary unless --text",
            .description = "Reads IN and writes OUT, binary unless --text. IN may be - (standard input), OUT - "
                           "(standard output). OMX_SAVE_MODE, when set, decides the form: an explicit --text or "
                           "--binary it overrides gets a warning. Facet colours and the default colour of a binary "
                           "file survive a binary conversion.",
            .exitStatus = "0 when OUT was written, 1 when IN could not be read or OUT not written, 2 for a wrong "
                          "command line."},
    .options = kConvertOptions,
};

// A file that a save to standard output goes to first, which nobody else finds and which goes
// with the tool however it ends (a signal included, where the system has unnamed files); saves
// write through its path and reads open it anew.
using ZEVAPlatform::ScratchFile;

bool CopyToStandardOutput(const std::string& path) {
  const bool copied = ZEVAPlatform::CopyFileToStream(path, stdout);
  return std::fflush(stdout) == 0 && copied;
}

// Why a save failed, as the system said it (a folder, a full disk, a file too large), which the
// plug-in's event does not say.
std::string SaveFailure(ZEVADocument& document) {
  const ZEVAFileHandle file = document.GetFileHandle();
  const int error = file.IsValid() ? file->GetError() : 0;
  return error != 0 ? std::string("cannot be written: ") + std::strerror(error) : std::string("cannot be written");
}

void Convert(PluginHost& host, const std::string& in, const std::string& out, const ConvertArguments& arguments,
             JobOutput& output) {
  const bool text = arguments.text;
  const bool explicitForm = arguments.text || arguments.binary;
  const bool translate = !arguments.noColor;
  std::string why;
  const std::string source = InputFile(in, why);
  if (source.empty()) return output.Fail(in, why);

  // Standard output gets the file only once the whole save succeeded: a save written to the
  // descriptor itself could not take back what a failure left half written there.
  std::unique_ptr<ScratchFile> scratch;
  std::string target = out;
  if (out == "-") {
    scratch = std::make_unique<ScratchFile>("zevastl-out");
    if (scratch->Path().empty()) return output.Fail(out, "no temporary file for standard output");
    target = scratch->Path();
  }

  const zevahost::MadeDocument<> reading =
      zevahost::NewReadDocument(host.ReadFactory(), source, {.translateColors = translate});
  if (!reading) return output.Fail(in, reading.why);
  // The form goes in as the user's option, so OMX_SAVE_MODE still has the last word: the transfer
  // says which form the save writes.
  const zevahost::MadeDocument<> writing = zevahost::NewWriteDocument(
      host.WriteFactory(), target,
      {.form = text ? ZEVASTLFileFormatText : ZEVASTLFileFormatBinary, .translateColors = translate});
  if (!writing) return output.Fail(in, writing.why);
  const ZEVAHandle<ZevastlTransferRepresentation> transfer = TransferRepresentation(*writing.document, why);
  if (!transfer) return output.Fail(out, why);
  const bool writesText = transfer->WritesText();
  if (explicitForm && writesText != text) {
    output.err += "zevastl: warning: OMX_SAVE_MODE decides the form of " + out + ": " +
                  (writesText ? "text" : "binary") + ", although " + (text ? "--text" : "--binary") + " was given\n";
  }
  ZevastlTransferOptions options;
  options.translateColors = translate;
  Progress progress(in, FileBytes(source));
  if (transfer->TakeFrom(reading.document.Get(), options) != 0)
    return output.Fail(in, "cannot be read as an STL file");
  progress.Stage("writing", false);
  if (writing.document->DoSave().IsFailure()) return output.Fail(out, SaveFailure(*writing.document));
  if (scratch && !CopyToStandardOutput(target)) return output.Fail(out, "cannot be written");
}

}  // namespace

CommandHelp ConvertHelp() { return HelpOf(kConvert); }

int RunConvert(PluginHost& host, const std::vector<std::string>& args) {
  ConvertArguments arguments;
  if (const std::optional<int> done = TakeArguments(kConvert, args, arguments)) return *done;
  const std::vector<std::string>& operands = arguments.operands;
  if (operands.size() < 2) return UsageError("convert needs an input and an output file", kConvert.doc.name);
  if (operands.size() > 2)
    return UsageError("convert takes one input and one output file; \"" + operands[2] + "\" is one too many",
                      kConvert.doc.name);
  host.CheckKeywordsStrictly(arguments.strict);
  return RunJobs(1, 1, [&](size_t, JobOutput& output) { Convert(host, operands[0], operands[1], arguments, output); });
}

}  // namespace zevastl
