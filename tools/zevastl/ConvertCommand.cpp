// zevastl convert: reads IN through the plug-in's reading document and hands its facets, through
// the representation library's transfer, to a writing document that saves OUT.
#include "ConvertCommand.h"

#include "CommandLine.h"
#include "DocumentRead.h"
#include "Inputs.h"
#include "JobPool.h"
#include "Progress.h"
#include "Representations.h"
#include "SaveTarget.h"
#include "TransformOptions.h"
#include "ZevastlBridge.h"

#include "NewDocument.h"
#include "ZEVASTLFormat.h"

#include "ZEVADocument.h"
#include "ZEVAFile.h"
#include "ZEVAPlatformLayer.h"
#include "ZEVAReferenceCount.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zevastl {

namespace {

struct ConvertArguments : Arguments {
  bool text = false;
  bool binary = false;
  bool noColor = false;
  std::vector<editing::TransformStep> transforms;  // in command-line order
  std::optional<std::string> name;
  std::optional<std::string> header;
};

std::string TakeName(ConvertArguments& arguments, std::string_view value) {
  // A line end would end the solid line and start a line of its own in the file.
  if (value.find_first_of("\r\n") != std::string_view::npos) return "takes a name on one line";
  arguments.name = std::string(value);
  return {};
}

// Whether the text fits beside the colour marker is known only with --no-color, which may come
// after it: RunConvert checks it once every option is in.
std::string TakeHeader(ConvertArguments& arguments, std::string_view value) {
  arguments.header = std::string(value);
  return {};
}

constexpr int kFormGroup = 1;

constexpr Option<ConvertArguments> kConvertOptions[] = {
    {.name = "--text", .help = "write the text form", .group = kFormGroup, .flag = &ConvertArguments::text},
    {.name = "--binary",
     .help = "write the binary form (the default)",
     .group = kFormGroup,
     .flag = &ConvertArguments::binary},
    {.name = "--no-color", .help = "do not translate colours", .flag = &ConvertArguments::noColor},
    {.name = "--name",
     .value = "NAME",
     .help = "write the facets of a text output as one solid named NAME",
     .take = &TakeName},
    {.name = "--header",
     .value = "TEXT",
     .help = "begin a binary output's header with TEXT instead of the writer's own text: at most 70 bytes "
             "beside the colour marker (80 with --no-color), without COLOR= and not beginning with \"solid\"",
     .take = &TakeHeader},
    kScaleOption<ConvertArguments>,
    kTranslateOption<ConvertArguments>,
    kRotateOption<ConvertArguments>,
    kMirrorOption<ConvertArguments>,
    kCenterOption<ConvertArguments>,
    kToOriginOption<ConvertArguments>,
    kStrictOption<ConvertArguments>,
    ThreadsOption<ConvertArguments>("read, transform and write on N threads (default 0: one per core); the output is "
                                    "the same for every N"),
    kHelpOption<ConvertArguments>,
};

constexpr Command<ConvertArguments> kConvert{
    .doc = {.name = "convert",
            .operands = {"IN OUT"},
            .summary = "write IN again as OUT, binary unless --text",
            .description = "Reads IN and writes OUT, binary unless --text. IN may be - (standard input), OUT - "
                           "(standard output). OMX_SAVE_MODE, when set, decides the form: an explicit --text or "
                           "--binary it overrides gets a warning. Facet colours and the default colour of a binary "
                           "file survive a binary conversion; a source without any colour (every text file) is "
                           "written without the COLOR= marker and with attribute words 0.\n\n"
                           "The transform options apply in the order given, each to the mesh as the ones before "
                           "left it, computed in double precision and rounded once to float. A transform that turns "
                           "the mesh inside out (a mirror, a negative scale) also reverses each facet's vertex order, "
                           "so that the mesh keeps facing outward; with any transform every normal is recomputed from "
                           "its facet's vertices, and a text source's facets go through floats. --center and "
                           "--to-origin take the box of the finite vertices as the steps before them left it. "
                           "Transforms that take a coordinate beyond the range of float write nothing.",
            .exitStatus = "0 when OUT was written, 1 when IN could not be read or OUT not written, 2 for a wrong "
                          "command line."},
    .options = kConvertOptions,
};

// What a save of facets is to write, which its progress line counts against: exact for the binary
// form; for the text form a facet's usual length, or the source's when it is longer.
uint64_t WrittenBytes(bool text, uint64_t facets, uint64_t sourceBytes) {
  // Seven lines of keywords and twelve numbers, as real meshes written from floats come out.
  constexpr uint64_t kTextFacetBytes = 200;
  if (!text) return ZEVASTLFormat::kDataOffset + facets * ZEVASTLFormat::kRecordSize;
  return std::max(sourceBytes, facets * kTextFacetBytes);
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
  bool translate = !arguments.noColor;
  const unsigned threads = ThreadsPerFile(arguments.threads.value_or(0), 1);
  std::string why;
  const std::string source = InputFile(in, why);
  if (source.empty()) return output.Fail(in, why);

  const SaveTarget saveTarget(out);
  if (saveTarget.Path().empty()) return output.Fail(out, "no temporary file for standard output");
  const std::string& target = saveTarget.Path();

  const zevahost::MadeDocument<> reading =
      zevahost::NewReadDocument(host.ReadFactory(), source, {.translateColors = translate, .threads = threads});
  if (!reading) return output.Fail(in, reading.why);
  Progress progress(in, FileBytes(source));
  const MemoryWatch memory;
  // Translation marks the header with "COLOR=" and gives every facet without a colour the word
  // of the default colour, which some readers show black: a source without any colour (every
  // text file) is saved without it, with words 0, as other programs save one. A binary source
  // is read first to know, and its records then go over without a second read.
  ZevastlFacetRecords records;
  bool haveRecords = false, uncolored = false;
  ZEVAHandle<ZevastlReadingRepresentation> read;
  if (translate) {
    read = ReadingRepresentation(*reading.document, why);
    if (!read) return output.Fail(in, why);
    if (read->ReadsBinary()) {
      if (read->ReadRecords(records) != 0) return output.Fail(in, ReadFailureText(memory));
      haveRecords = true;
      uncolored = !CarriesColor(records);
    } else {
      uncolored = true;
    }
    translate = !uncolored;
  }
  // The form goes in as the user's option, so OMX_SAVE_MODE still has the last word: the transfer
  // says which form the save writes.
  const zevahost::MadeDocument<> writing = zevahost::NewWriteDocument(
      host.WriteFactory(), target,
      {.form = text ? ZEVASTLFileFormatText : ZEVASTLFileFormatBinary, .translateColors = translate, .threads = threads});
  if (!writing) return output.Fail(in, writing.why);
  const ZEVAHandle<ZevastlTransferRepresentation> transfer = TransferRepresentation(*writing.document, why);
  if (!transfer) return output.Fail(out, why);
  const bool writesText = transfer->WritesText();
  if (explicitForm && writesText != text) {
    output.err += "zevastl: warning: OMX_SAVE_MODE decides the form of " + out + ": " +
                  (writesText ? "text" : "binary") + ", although " + (text ? "--text" : "--binary") + " was given\n";
  }
  if (arguments.name && !writesText)
    output.err += "zevastl: warning: --name names the solid of a text output; " + out + " is written binary\n";
  ZevastlTransferOptions options;
  options.translateColors = translate;
  options.uncolored = uncolored;
  TransformEdit edit{.steps = &arguments.transforms, .threads = threads};
  if (!arguments.transforms.empty()) {
    options.edit = &ApplyTransforms;
    options.editContext = &edit;
  }
  if (arguments.name) options.solidName = arguments.name->c_str();
  if (arguments.header && writesText)
    output.err += "zevastl: warning: --header is the text of a binary header; " + out + " is written as text\n";
  else if (arguments.header)
    options.headerText = arguments.header->c_str();
  const uint32_t taken = haveRecords ? transfer->TakeRecords(reading.document.Get(), records, options)
                                     : transfer->TakeFrom(reading.document.Get(), options);
  if (taken != 0) return output.Fail(in, ReadFailureText(memory));
  if (edit.failed) return output.Fail(in, "out of memory");
  // A coordinate beyond float would be written as an infinity: a file with exit 0 that holds no mesh.
  if (edit.overflowed > 0)
    return output.Fail(in, "cannot be transformed: the transforms take " + std::to_string(edit.overflowed) +
                               (edit.overflowed == 1 ? " facet" : " facets") +
                               " beyond the range of float coordinates");
  progress.Writing(WrittenBytes(writesText, transfer->Facets(), FileBytes(source)));
  if (writing.document->DoSave().IsFailure()) return output.Fail(out, SaveFailure(*writing.document));
  if (!saveTarget.Deliver()) return output.Fail(out, "cannot be written");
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
  if (arguments.header) {
    if (const char* problem = ZEVASTLFormat::HeaderTextProblem(*arguments.header, !arguments.noColor))
      return UsageError("--header TEXT " + std::string(problem), kConvert.doc.name);
  }
  host.CheckKeywordsStrictly(arguments.strict);
  return RunJobs(1, 1, [&](size_t, JobOutput& output) { Convert(host, operands[0], operands[1], arguments, output); });
}

}  // namespace zevastl
