// zevastl split and merge: records read through the plug-in's reading documents, regrouped by the
// editing library's part labels (split) or put one after another (merge), and handed to writing
// documents that save them, as repair's are: nothing here writes STL itself.
#include "PartsCommand.h"

#include "CommandLine.h"
#include "DocumentRead.h"
#include "ExitStatus.h"
#include "JobPool.h"
#include "ReportCommand.h"
#include "Representations.h"
#include "SaveTarget.h"
#include "ToolOutput.h"
#include "ZevastlBridge.h"
#include "ZevastlParts.h"

#include "NewDocument.h"

#include "ZEVADocument.h"
#include "ZEVAPlatformLayer.h"
#include "ZEVAReferenceCount.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace zevastl {

namespace {

// Splits one mesh into several files or joins several into one. RunSplit and RunMerge check the
// command line, set the plug-in's strict checking and start a single job through RunOne, which
// turns standard exceptions into failures. Within the job, Split or Merge reads the input, builds
// a regrouped buffer of records and describes it in a ZevastlFacetRecords, which Save hands to a
// writing document. That description points at the buffer without owning it, so the buffer has to
// outlive the Save that uses it. Results and messages gather in the job's JobOutput.
struct PartsArguments : Arguments {
  // While text and binary are both false the output takes the form of the input, for merge that of
  // the first one.
  bool text = false;
  bool binary = false;
  bool force = false;
  // Set from split's table alone; merge has no such option and leaves it false.
  bool bySolid = false;
};

// Both option tables give --text and --binary this same number, as they are two answers to one
// question.
constexpr int kFormGroup = 1;

constexpr Option<PartsArguments> kSplitOptions[] = {
    {.name = "--by-solid", .help = "one file per solid of a text file instead of per part",
     .flag = &PartsArguments::bySolid},
    {.name = "--text", .help = "write the text form", .group = kFormGroup, .flag = &PartsArguments::text},
    {.name = "--binary", .help = "write the binary form", .group = kFormGroup, .flag = &PartsArguments::binary},
    {.name = "--force", .help = "replace files of the same names", .flag = &PartsArguments::force},
    kStrictOption<PartsArguments>,
    kHelpOption<PartsArguments>,
};

constexpr Option<PartsArguments> kMergeOptions[] = {
    {.name = "--text", .help = "write the text form", .group = kFormGroup, .flag = &PartsArguments::text},
    {.name = "--binary", .help = "write the binary form", .group = kFormGroup, .flag = &PartsArguments::binary},
    {.name = "--force", .help = "replace OUT when it exists", .flag = &PartsArguments::force},
    kStrictOption<PartsArguments>,
    kHelpOption<PartsArguments>,
};

constexpr Command<PartsArguments> kSplit{
    .doc = {.name = "split",
            .operands = {"IN OUTDIR"},
            .summary = "write each part of a mesh as a file of its own",
            .description =
                "Reads IN and writes each of its parts (facets joined by shared edges, as repair's "
                "unconnected step finds them; a facet that shares no edge is a part alone) into the folder "
                "OUTDIR, which is made when missing, as NAME-1.stl, NAME-2.stl, ..., where NAME is IN's "
                "file name without its .stl (\"mesh\" for standard input): the largest part first, parts of "
                "as many facets in the order of their first facets. With --by-solid each solid of a text "
                "file is a file instead, in the solids' order. Each file keeps its facets in their order, "
                "their colours, and a text file's solids by name, in the form of IN unless --text or "
                "--binary. No file is written when one of the names exists unless --force is given.",
            .exitStatus = "0 when every file was written, 1 when IN could not be read or a file not written "
                          "(or exists, without --force), 2 for a wrong command line."},
    .options = kSplitOptions,
};

constexpr Command<PartsArguments> kMerge{
    .doc = {.name = "merge",
            .operands = {"IN... OUT"},
            .summary = "write several meshes as one file",
            .description =
                "Reads every IN and writes their facets, in the order given, as one mesh OUT (- for standard "
                "output), in the form of the first IN unless --text or --binary. A text OUT keeps each "
                "input's solids by name (a binary input is one unnamed solid); a binary OUT lists all facets, "
                "their colours translated to the writer's convention as convert does: a facet without a "
                "colour of its own takes its input's default colour, as its own colour where the inputs' "
                "default colours differ. OUT is not replaced unless --force is given.",
            .exitStatus = "0 when OUT was written, 1 when an input could not be read or OUT not written (or "
                          "exists, without --force), 2 for a wrong command line."},
    .options = kMergeOptions,
};

// Adds the reading document's warnings to the job's error text instead of printing them, with
// names and texts passed through the terminal helpers first.
void PassWarnings(const std::string& file, const DocumentRead& read, JobOutput& output) {
  for (const std::string& warning : read.Warnings())
    output.err += "zevastl: warning: " + TerminalName(file) + ": " + TerminalText(warning) + "\n";
}

// Whether something has the name, a dangling link included; a name whose status cannot be had is
// left to the save, which then says why.
bool Exists(const std::string& path) {
  // With an error_code the call does not throw; a status that cannot be had comes back as
  // file_type::none.
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::symlink_status(path, error).type();
  return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

// Hands records to a writing document for path and saves it; false, with why, when it fails.
bool Save(PluginHost& host, const std::string& path, const ZevastlFacetRecords& records, bool text,
          bool explicitForm, bool uncolored, JobOutput& output, std::string& why) {
  // The form asked for; the check of WritesText below finds out whether the writing document
  // really uses it.
  const ZEVASTLFileFormat form = text ? ZEVASTLFileFormatText : ZEVASTLFileFormatBinary;
  const zevahost::MadeDocument<> writing =
      zevahost::NewWriteDocument(host.WriteFactory(), path, {.form = form, .translateColors = !text && !uncolored});
  if (!writing) {
    why = writing.why;
    return false;
  }
  const ZEVAHandle<ZevastlTransferRepresentation> transfer = TransferRepresentation(*writing.document, why);
  if (!transfer) return false;
  // Only a form named on the command line earns the warning; one taken over from the input was
  // never promised to the user.
  if (explicitForm && transfer->WritesText() != text) {
    output.err += "zevastl: warning: OMX_SAVE_MODE decides the form of " + TerminalName(path) + ": " +
                  (transfer->WritesText() ? "text" : "binary") + ", although " + (text ? "--text" : "--binary") +
                  " was given\n";
  }
  // Colours are translated only for a binary file that has some: a text output sets
  // translateColors to false, and so does an uncoloured binary one. The same condition went into
  // the document's settings above, so change both together.
  ZevastlTransferOptions options;
  options.translateColors = !text && !uncolored;
  options.uncolored = uncolored;
  // The order matters: the document is saved only after it has accepted the records, and a refusal
  // skips DoSave. Either failure gives the same message.
  if (transfer->TakeHostRecords(records, options) != 0 || writing.document->DoSave().IsFailure()) {
    why = "cannot be written";
    return false;
  }
  return true;
}

// The base name for split's files: "dir/Part.STL" gives "Part", "mesh.obj" stays "mesh.obj", and
// standard input or a path without a file name gives "mesh".
std::string NameOf(const std::string& in) {
  if (in == "-") return "mesh";
  std::filesystem::path name = std::filesystem::path(in).filename();
  std::string stem = name.string();
  // Longer than the suffix itself, so that a file called just ".stl" keeps its name instead of
  // becoming empty.
  if (stem.size() > 4) {
    std::string suffix = stem.substr(stem.size() - 4);
    // Lower-cases ASCII letters only, so the result does not depend on the locale.
    for (char& c : suffix) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (suffix == ".stl") stem.resize(stem.size() - 4);
  }
  return stem.empty() ? "mesh" : stem;
}

// Works in three steps: give each facet the number of its output file, gather the facets file by
// file in one buffer, then save each stretch of that buffer. All names are checked before the
// folder is made or a file written.
void Split(PluginHost& host, const std::string& in, const std::string& folder, const PartsArguments& arguments,
           JobOutput& output) {
  DocumentRead read;
  if (!ReadForReport(host, in, ReportSettings{.json = false, .threads = 1}, read, output)) return;
  PassWarnings(in, read, output);
  const ZevastlFacetRecords& r = read.Records();

  // Each file's facets, by the index of the source facet, in their order.
  std::vector<uint32_t> label;
  // sizes[k] is the number of facets labelled k, and so the length of file k's stretch in the
  // buffer below.
  std::vector<uint64_t> sizes;
  if (arguments.bySolid) {
    label.assign(r.count, 0);
    for (size_t s = 0; s < r.solids.size(); ++s) {
      sizes.push_back(r.solids[s].count);
      // The second bound keeps a solid's range from running past the records that are there.
      for (uint64_t f = r.solids[s].first; f < r.solids[s].first + r.solids[s].count && f < r.count; ++f)
        label[f] = static_cast<uint32_t>(s);
    }
    // Facets without a list of solids make one file: all labels are still 0, and this gives label
    // 0 its size.
    if (sizes.empty() && r.count) sizes.push_back(r.count);
  } else {
    // Part numbers index sizes directly, so the order of the parts in sizes is the order of the
    // files.
    editing::PartLabels labels = editing::LabelParts(r.data, r.count);
    label = std::move(labels.part);
    sizes = std::move(labels.sizes);
  }
  const std::string name = NameOf(in);
  std::vector<std::string> paths;
  // Labels count from 0 and file names from 1: label 0 of "mesh" becomes mesh-1.stl.
  for (size_t k = 0; k < sizes.size(); ++k)
    paths.push_back((std::filesystem::path(folder) / (name + "-" + std::to_string(k + 1) + ".stl")).string());
  // A separate pass over all names, so that a clash on the last one is found before the first file
  // is written.
  if (!arguments.force)
    for (const std::string& path : paths)
      if (Exists(path)) return output.Fail(path, "exists; --force replaces it");
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    // false without an error when another process made it meanwhile: there it is.
    std::filesystem::create_directories(folder, error);
    if (error) return output.Fail(folder, "the folder cannot be made: " + error.message());
  }

  // The facet's solid, for the text output's solids.
  std::vector<uint32_t> solid;
  // Left empty for a binary source or a single solid, where each facet counts as solid 0; the loop
  // that builds part.solids tests for that.
  if (!r.binary && r.solids.size() > 1) {
    solid.assign(r.count, 0);
    for (size_t s = 0; s < r.solids.size(); ++s)
      for (uint64_t f = r.solids[s].first; f < r.solids[s].first + r.solids[s].count && f < r.count; ++f)
        solid[f] = static_cast<uint32_t>(s);
  }
  // Where each file's facets begin in one buffer that holds them all, file by file.
  std::vector<uint64_t> start(sizes.size() + 1, 0);
  // Running totals: sizes 3 and 2 give starts 0, 3 and 5, the last being the end of the final
  // file.
  for (size_t k = 0; k < sizes.size(); ++k) start[k + 1] = start[k] + sizes[k];
  std::vector<uint8_t> records(r.count * ZEVASTLFormat::kRecordSize);
  std::vector<uint64_t> source(r.count);
  {
    // The next free place of each file, moved on as facets arrive. Taking facets in source order
    // keeps that order within each file: labels 0, 1, 0, 1, 0 with starts 0 and 3 put source
    // facets 0, 2, 4, 1, 3 into the buffer.
    std::vector<uint64_t> next(start.begin(), start.end() - 1);
    for (uint64_t f = 0; f < r.count; ++f) {
      const uint64_t at = next[label[f]]++;
      // Remembers where the facet came from, since its solid is looked up by source index once the
      // records have moved.
      source[at] = f;
      std::memcpy(records.data() + at * ZEVASTLFormat::kRecordSize, r.data + f * ZEVASTLFormat::kRecordSize,
                  ZEVASTLFormat::kRecordSize);
    }
  }
  const bool explicitForm = arguments.text || arguments.binary;
  // When either option is given, arguments.text alone settles the form: false then means binary.
  const bool text = explicitForm ? arguments.text : !r.binary;
  for (size_t k = 0; k < sizes.size(); ++k) {
    ZevastlFacetRecords part;
    // Points into the shared buffer, which stays unchanged while the files are saved.
    part.data = records.data() + start[k] * ZEVASTLFormat::kRecordSize;
    part.count = sizes[k];
    part.binary = r.binary;
    part.colorFormat = r.colorFormat;
    part.hasDefaultColor = r.hasDefaultColor;
    part.defaultColor = r.defaultColor;
    // A text source's solids, each a run of the part's facets, since a solid's facets stand
    // together in the file.
    for (uint64_t i = 0; !r.binary && i < part.count; ++i) {
      const uint32_t s = solid.empty() ? 0 : solid[source[start[k] + i]];
      const std::string name = r.solids.empty() ? std::string() : r.solids[s].name;
      // A new run starts at the part's first facet and wherever the solid differs from the facet
      // before. Facets from solids A, A, C give A from 0 with 2 facets and C from 2 with 1. The
      // empty test comes first, so the facet before is not looked up at i = 0, where it would
      // belong to another file.
      if (part.solids.empty() || (!solid.empty() && solid[source[start[k] + i - 1]] != s))
        part.solids.push_back({name, i, 0});
      ++part.solids.back().count;
    }
    std::string why;
    // The first failure ends the split; files saved before it stay in the folder.
    if (!Save(host, paths[k], part, text, explicitForm, !CarriesColor(part), output, why))
      return output.Fail(paths[k], why);
    output.out += TerminalName(in) + " -> " + TerminalName(paths[k]) + ": " + std::to_string(part.count) +
                  (part.count == 1 ? " facet\n" : " facets\n");
  }
  // A mesh without facets is no failure, though the folder has been made by now.
  if (sizes.empty()) output.out += TerminalName(in) + ": no facets, no file written\n";
}

void Merge(PluginHost& host, const std::vector<std::string>& ins, const std::string& out,
           const PartsArguments& arguments, JobOutput& output) {
  // Held by pointer so that the vector can grow without moving a DocumentRead; the sources below
  // point into their records.
  std::vector<std::unique_ptr<DocumentRead>> reads;
  for (const std::string& in : ins) {
    reads.push_back(std::make_unique<DocumentRead>());
    if (!ReadForReport(host, in, ReportSettings{.json = false, .threads = 1}, *reads.back(), output)) return;
    PassWarnings(in, *reads.back(), output);
  }
  const bool explicitForm = arguments.text || arguments.binary;
  // There is a first input here, because RunMerge demands at least two operands.
  const bool text = explicitForm ? arguments.text : !reads.front()->Records().binary;

  std::vector<editing::MergeSource> sources;
  ZevastlFacetRecords merged;
  for (const auto& read : reads) {
    const ZevastlFacetRecords& r = read->Records();
    // Where this input's facets begin in the merged mesh: after an input of 10 facets, a solid
    // that starts at 2 in the next one starts at 12.
    const uint64_t at = merged.count;
    if (text) {
      for (const ZevastlSolid& solid : r.solids) merged.solids.push_back({solid.name, at + solid.first, solid.count});
      // An input without solids becomes one unnamed solid in a text output; an input without
      // facets adds nothing.
      if (r.solids.empty() && r.count) merged.solids.push_back({std::string(), at, r.count});
    }
    merged.count += r.count;
    editing::MergeSource& source = sources.emplace_back();
    source.records = r.data;
    source.count = r.count;
    source.binary = r.binary;
    source.colorFormat = r.colorFormat;
    if (r.hasDefaultColor) source.defaultColor = r.defaultColor;
  }
  // Joins the records in the order of sources; joined owns the buffer that merged points at, so it
  // has to live until the save is done.
  editing::Merged joined = editing::MergeRecords(sources, !text);
  merged.data = joined.records.data();
  merged.binary = !text;
  merged.colorFormat = ZEVASTLColorFormatRGB;
  if (joined.defaultColor) {
    merged.hasDefaultColor = true;
    merged.defaultColor = *joined.defaultColor;
  }
  // Without any colour the words go out as 0, which every reader takes for none.
  const bool uncolored = !text && !joined.colored;
  // The inputs are no longer needed, and dropping them before the save frees their memory.
  reads.clear();

  const SaveTarget saveTarget(out);
  if (saveTarget.Path().empty()) return output.Fail(out, "no temporary file for standard output");
  const std::string& target = saveTarget.Path();
  std::string why;
  // Failures name the output the user gave, not the path saved to, which for standard output is a
  // temporary file.
  if (!Save(host, target, merged, text, explicitForm, uncolored, output, why)) return output.Fail(out, why);
  if (saveTarget.ToStandardOutput()) {
    if (!saveTarget.Deliver()) return output.Fail(out, "cannot be written");
    // Returns before the summary line, which is for a named file.
    return;
  }
  const uint64_t total = merged.count;
  output.out += TerminalName(out) + ": " + std::to_string(total) + (total == 1 ? " facet" : " facets") + " from " +
                std::to_string(ins.size()) + (ins.size() == 1 ? " file\n" : " files\n");
}

// Runs work as the one job of a pool of one and returns its exit status. The handler for bad_alloc
// has to come first, as std::exception would catch it too.
template <class Work>
int RunOne(const std::string& in, const char* what, Work work) {
  return RunJobs(1, 1, [&](size_t, JobOutput& output) {
    try {
      work(output);
    } catch (const std::bad_alloc&) {
      output.Fail(in, std::string("not enough memory to ") + what + " it");
    } catch (const std::exception& error) {
      output.Fail(in, std::string("cannot be ") + what + ": " + error.what());
    }
  });
}

}  // namespace

CommandHelp SplitHelp() { return HelpOf(kSplit); }
CommandHelp MergeHelp() { return HelpOf(kMerge); }

int RunSplit(PluginHost& host, const std::vector<std::string>& args) {
  PartsArguments arguments;
  // A value means the command is already settled, and it is the exit status to return.
  if (const std::optional<int> done = TakeArguments(kSplit, args, arguments)) return *done;
  const std::vector<std::string>& operands = arguments.operands;
  if (operands.size() != 2) return UsageError("split needs an input and an output folder", kSplit.doc.name);
  if (operands[1] == "-") return UsageError("split writes into a folder, not standard output", kSplit.doc.name);
  // The switch holds for the whole process, so it is set before the job reads anything.
  host.CheckKeywordsStrictly(arguments.strict);
  return RunOne(operands[0], "split", [&](JobOutput& output) { Split(host, operands[0], operands[1], arguments, output); });
}

int RunMerge(PluginHost& host, const std::vector<std::string>& args) {
  PartsArguments arguments;
  if (const std::optional<int> done = TakeArguments(kMerge, args, arguments)) return *done;
  const std::vector<std::string>& operands = arguments.operands;
  if (operands.size() < 2) return UsageError("merge needs at least one input and an output", kMerge.doc.name);
  const std::vector<std::string> ins(operands.begin(), operands.end() - 1);
  const std::string& out = operands.back();
  // Standard input is used up by its first reader, so a second "-" would find nothing left.
  if (std::count(ins.begin(), ins.end(), "-") > 1)
    return UsageError("standard input (-) can be read only once", kMerge.doc.name);
  host.CheckKeywordsStrictly(arguments.strict);
  if (out != "-") {
    for (const std::string& in : ins) {
      std::error_code error;
      // Compares the files themselves, so a link or another spelling of the path is caught as
      // well. An output that does not exist yet gives false through error instead of an exception.
      // --force does not lift this refusal.
      if (in != "-" && std::filesystem::equivalent(in, out, error))
        return UsageError("the output " + out + " is one of the inputs", kMerge.doc.name);
    }
  }
  return RunOne(out, "merged", [&](JobOutput& output) {
    // Tested before Merge starts, so a refusal does not wait for large inputs to be read.
    if (out != "-" && !arguments.force && Exists(out)) return output.Fail(out, "exists; --force replaces it");
    Merge(host, ins, out, arguments, output);
  });
}

}  // namespace zevastl
