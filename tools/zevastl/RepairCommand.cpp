// zevastl repair: reads IN through the plug-in's reading document, repairs its records with the
// editing library, hands them to a writing document that saves OUT (atomically, as convert's
// saves are), then reads OUT again for the check report of what was written.
#include "RepairCommand.h"

#include "CommandLine.h"
#include "DocumentRead.h"
#include "ExitStatus.h"
#include "Inputs.h"
#include "JobPool.h"
#include "Progress.h"
#include "ReportCommand.h"
#include "Representations.h"
#include "SaveTarget.h"
#include "ZevastlBridge.h"
#include "ZevastlJson.h"
#include "ZevastlRepair.h"

#include "NewDocument.h"

#include "ZEVADocument.h"
#include "ZEVAPlatformLayer.h"
#include "ZEVAReferenceCount.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <charconv>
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

using editing::Step;

// What the command line asks for. RunRepair fills it once, sets threadsPerFile before the jobs
// start, and the jobs then share it by reference and only read it.
struct RepairArguments : Arguments {
  unsigned threadsPerFile = 1;  // from -t and -j, once the files are known
  bool json = false;
  bool text = false;
  bool binary = false;
  bool inPlace = false;
  // Tells an absent --only from a given one, because the array below is all false until TakeOnly
  // sets something in it.
  bool onlyGiven = false;
  std::array<bool, editing::kSteps> only{};
  // StepsOf lists these flags by position in the order of editing::Step, so a new step needs a
  // flag here, an option in the table and an entry at the right place there.
  bool noMerge = false, noDegenerate = false, noDuplicates = false, noUnconnected = false, noHoles = false,
       noOrientation = false, noNormals = false;
  double tolerance = 0.0;
  // With 0 no part is too small, since no part has fewer than 0 facets; the unconnected step then
  // removes no part for its size.
  uint64_t minPartFacets = 0;
};

// Walks the numbers 0 to kSteps - 1 as Step values, so the error message of --only follows the
// enum by itself. The help text of --only spells the names by hand and has to be changed along
// with it.
std::string StepList() {
  std::string list;
  for (size_t k = 0; k < editing::kSteps; ++k) {
    if (k) list += ", ";
    list += editing::StepName(static_cast<Step>(k));
  }
  return list;
}

// Returns an empty string when the value is taken, else the complaint about it. The whole list
// must be valid: the first unknown name ends the parse.
std::string TakeOnly(RepairArguments& arguments, std::string_view value) {
  arguments.onlyGiven = true;
  // A second --only replaces the first instead of adding to it, because the choice starts from
  // nothing each time.
  arguments.only.fill(false);
  size_t begin = 0;
  for (;;) {
    // find gives npos after the last comma, and the min turns that into the end of the text. For
    // "merge,holes" the first round takes 0 to 5, the second 6 to 11, which is the size and ends
    // the loop. After a trailing comma begin equals the size, which substr still accepts, so the
    // last name is looked up as an empty one.
    const size_t end = std::min(value.find(',', begin), value.size());
    const std::string_view name = value.substr(begin, end - begin);
    const std::optional<Step> step = editing::StepNamed(name);
    if (!step) return "needs steps among " + StepList() + ", not \"" + std::string(name) + "\"";
    arguments.only[static_cast<size_t>(*step)] = true;
    if (end == value.size()) return {};
    begin = end + 1;
  }
}

// Takes digits only. from_chars reads no sign into an unsigned number and skips no blanks, so "-1"
// and " 5" are refused, as are an empty value and a number beyond 64 bits.
std::string TakeMinPartFacets(RepairArguments& arguments, std::string_view value) {
  uint64_t n = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Both tests are needed: "12x" parses as 12 without an error, and only the end pointer shows
  // that something was left over.
  if (error != std::errc() || end != value.data() + value.size())
    return "needs a whole number of facets, not \"" + std::string(value) + "\"";
  // Stored only after the checks, so a refused value leaves the default in place.
  arguments.minPartFacets = n;
  return {};
}

// Shared by --text and --binary alone, which name two answers to the same question; the other
// options carry no group.
constexpr int kFormGroup = 1;

// The flags and takers here only record what was asked. How --only and the --no-STEP options
// combine is decided later, in StepsOf, so their order on the command line does not matter.
constexpr Option<RepairArguments> kRepairOptions[] = {
    {.name = "--only",
     .value = "STEP,...",
     .help = "run only these steps (merge, degenerate, duplicates, unconnected, holes, orientation, normals)",
     .missing = "needs a list of steps",
     .take = [](RepairArguments& a, std::string_view v) { return TakeOnly(a, v); }},
    {.name = "--no-merge", .help = "leave vertices where they are", .flag = &RepairArguments::noMerge},
    {.name = "--no-degenerate", .help = "keep degenerate facets", .flag = &RepairArguments::noDegenerate},
    {.name = "--no-duplicates", .help = "keep duplicate facets", .flag = &RepairArguments::noDuplicates},
    {.name = "--no-unconnected", .help = "keep unconnected facets", .flag = &RepairArguments::noUnconnected},
    {.name = "--no-holes", .help = "leave holes open", .flag = &RepairArguments::noHoles},
    {.name = "--no-orientation", .help = "leave the facets' winding as it is", .flag = &RepairArguments::noOrientation},
    {.name = "--no-normals", .help = "leave the stored normals as they are", .flag = &RepairArguments::noNormals},
    ToleranceOption<RepairArguments>("vertices closer than T (in model units) become one (default 0: equal as read)"),
    {.name = "--min-part-facets",
     .value = "N",
     .help = "unconnected also removes parts of fewer than N facets",
     .missing = "needs a number of facets",
     .take = [](RepairArguments& a, std::string_view v) { return TakeMinPartFacets(a, v); }},
    {.name = "--text", .help = "write the text form", .group = kFormGroup, .flag = &RepairArguments::text},
    {.name = "--binary", .help = "write the binary form", .group = kFormGroup, .flag = &RepairArguments::binary},
    {.name = "--in-place", .help = "replace each FILE by its repair", .flag = &RepairArguments::inPlace},
    {.name = "--json",
     .help = "JSON Lines: one JSON object per file, each on one line",
     .flag = &RepairArguments::json},
    kStrictOption<RepairArguments>,
    JobsOption<RepairArguments>("work on N files at once (default: one per core); output keeps the file order"),
    ThreadsOption<RepairArguments>("use N threads in all (default 0: one per core) to read, write and check the files, "
                                   "shared out over the files worked on at once; the output is the same for every N"),
    kHelpOption<RepairArguments>,
};

// The description gives the steps in the order of editing::Step, and the exit statuses are those
// that RepairFile and RunRepair produce; a change to either has to be carried over into this text.
constexpr Command<RepairArguments> kRepair{
    .doc = {.name = "repair",
            .operands = {"IN OUT", "--in-place FILE..."},
            .summary = "mend a mesh: merge, degenerate, duplicates, unconnected, holes, orientation, normals",
            .description =
                "Reads IN, repairs its mesh and writes it as OUT, in the form of IN unless --text or --binary. "
                "The steps run in this order, each unless --no-STEP, or only those --only names: merge (with "
                "--tolerance T, every vertex closer than T to another, through a chain of such, moves to the "
                "smallest of its cluster in lexicographic order of x, y, z), degenerate (facets with two equal "
                "vertices, no area or a non-finite coordinate go), duplicates (a facet with the same three "
                "vertices as an earlier one goes), unconnected (a facet that shares no edge goes, and with "
                "--min-part-facets N every part of fewer facets), holes (every loop of boundary edges is "
                "closed by ear clipping on its plane, wound as most facets along it, with a fan where that "
                "fails), orientation (each part's facets agree across their shared edges, as most of them "
                "ran, and a closed part faces outward), normals (each stored normal becomes its facet's unit "
                "normal). Facets keep their colour; an added facet has none and joins the solid of the facet "
                "beside its hole's first edge. Then OUT is checked as check does.\n\n"
                "IN may be a folder, and OUT is then a folder that gets each *.stl file under IN by the same "
                "relative name. IN may be - (standard input), OUT - (standard output; the report then goes "
                "to standard error). OUT never replaces IN unless --in-place is given, which replaces each FILE "
                "(or each *.stl file under a folder) by its repair, atomically.",
            .exitStatus = "0 when every output was written and check finds no problem in it, 3 when every output "
                          "was written and some keep problems (the report names them), 1 when an input could not "
                          "be read or an output not written, 2 for a wrong command line."},
    .options = kRepairOptions,
};

// The steps the arguments choose.
editing::RepairOptions StepsOf(const RepairArguments& arguments) {
  editing::RepairOptions options;
  // Without --only the steps stay as RepairOptions sets them by default.
  if (arguments.onlyGiven) options.steps = arguments.only;
  // Indexed by Step, so the entries must keep the order of the enum; two swapped entries would
  // compile and switch off the wrong step.
  const bool no[editing::kSteps] = {arguments.noMerge,       arguments.noDegenerate,  arguments.noDuplicates,
                                    arguments.noUnconnected, arguments.noHoles,       arguments.noOrientation,
                                    arguments.noNormals};
  // Runs after --only is applied, so a --no-STEP wins over a name in the list: --only merge,holes
  // with --no-holes leaves merge alone.
  for (size_t k = 0; k < editing::kSteps; ++k)
    if (no[k]) options.steps[k] = false;
  options.tolerance = arguments.tolerance;
  options.minPartFacets = arguments.minPartFacets;
  return options;
}

// The repaired records as the transfer takes them: the solids of a text source each in one range,
// in their order, the facets of each in theirs.
struct Repaired {
  // Owns the bytes that description.data points to. Moving a Repaired keeps that pointer good,
  // since a moved vector hands over its buffer; a copy would still point into the original's
  // buffer.
  std::vector<uint8_t> records;
  ZevastlFacetRecords description;
};

// Carries the form and the colours over from the source, takes the count from the repair's report,
// and moves or reorders the records. With no groups in the result it leaves solids empty, and
// RepairFile adds the single solid of a text source itself.
Repaired Describe(const ZevastlFacetRecords& source, editing::RepairResult&& result) {
  Repaired out;
  ZevastlFacetRecords& d = out.description;
  d.binary = source.binary;
  d.colorFormat = source.colorFormat;
  d.hasDefaultColor = source.hasDefaultColor;
  d.defaultColor = source.defaultColor;
  d.count = result.report.facetsOut;
  if (result.groups.empty()) {
    out.records = std::move(result.records);
  } else {
    // A counting sort by solid, which keeps each solid's facets in their order.
    std::vector<uint64_t> start(source.solids.size() + 1, 0);
    // Counts are kept one place up, so that start[s] can become the first slot of solid s while
    // start[s + 1] still holds its count. With groups 1, 0, 1 and two solids, start becomes 0, 1,
    // 2.
    for (uint32_t g : result.groups) ++start[g + 1];
    for (size_t s = 0; s < source.solids.size(); ++s) {
      // At this point start[s] is already a running sum and start[s + 1] still a plain count, so
      // the range must be pushed before the next line adds them up. In the example solid 0 gets
      // first 0, count 1 and solid 1 gets first 1, count 2. A solid that lost all its facets keeps
      // its name with count 0.
      d.solids.push_back({source.solids[s].name, start[s], start[s + 1]});
      start[s + 1] += start[s];
    }
    out.records.resize(result.records.size());
    // Each record goes to the next free slot of its solid, and the increment moves that slot on.
    // In the example the facets 0, 1, 2 land in the slots 1, 0, 2. From here on start no longer
    // holds the beginnings of the solids.
    for (uint64_t f = 0; f < d.count; ++f)
      std::memcpy(out.records.data() + start[result.groups[f]]++ * ZEVASTLFormat::kRecordSize,
                  result.records.data() + f * ZEVASTLFormat::kRecordSize, ZEVASTLFormat::kRecordSize);
  }
  // Set last, once records has its final buffer; a resize or move assignment after this could
  // leave the pointer behind.
  d.data = out.records.data();
  return out;
}

// One line of the report: the JSON key, the label of the text form and the member it reads. The
// flag at the end concerns the text form alone, where it keeps a count of zero visible; JSON
// writes every count.
struct Counts {
  const char* key;
  const char* label;
  uint64_t editing::RepairReport::*value;
  bool always;
};

// Both forms of the report run through this table in its order, so a new counter needs only a row
// here to appear in both.
constexpr Counts kCounts[] = {
    {"facets_in", "facets in", &editing::RepairReport::facetsIn, true},
    {"facets_out", "facets out", &editing::RepairReport::facetsOut, true},
    {"vertices_merged", "vertices merged", &editing::RepairReport::verticesMerged, false},
    {"degenerate_removed", "degenerate removed", &editing::RepairReport::degenerateRemoved, false},
    {"duplicates_removed", "duplicates removed", &editing::RepairReport::duplicatesRemoved, false},
    {"unconnected_removed", "unconnected removed", &editing::RepairReport::unconnectedRemoved, false},
    {"holes_filled", "holes filled", &editing::RepairReport::holesFilled, false},
    {"holes_fanned", "holes fanned", &editing::RepairReport::holesFanned, false},
    {"holes_left", "holes left open", &editing::RepairReport::holesLeft, false},
    {"facets_added", "facets added", &editing::RepairReport::facetsAdded, false},
    {"facets_reversed", "facets reversed", &editing::RepairReport::facetsReversed, false},
    {"parts_reversed", "parts reversed", &editing::RepairReport::partsReversed, false},
    {"parts_nonorientable", "parts nonorientable", &editing::RepairReport::partsNonorientable, false},
    {"normals_fixed", "normals fixed", &editing::RepairReport::normalsFixed, false},
};

// Puts the counts of the repair before the check report of the written file, which comes in as
// after and must already be in the form that arguments.json asks for.
std::string ReportOf(const RepairArguments& arguments, const std::string& in, const std::string& out,
                     const editing::RepairReport& report, const std::string& after) {
  if (arguments.json) {
    std::string line = "{\"file\": " + JsonString(in) + ", \"output\": " + JsonString(out);
    for (const Counts& c : kCounts) line += std::string(", \"") + c.key + "\": " + std::to_string(report.*c.value);
    // The check's object is nested inside this one, so its line ends have to go; otherwise the
    // closing brace would fall on another line and break the rule of one object per line.
    std::string object = after;
    while (!object.empty() && object.back() == '\n') object.pop_back();
    return line + ", \"after\": " + object + "}\n";
  }
  std::string text = in + " -> " + out + "\n";
  for (const Counts& c : kCounts) {
    if (!c.always && report.*c.value == 0) continue;
    std::string label = std::string(c.label) + ":";
    // Pads the labels so that the numbers line up in one column. "facets in:" has 10 characters
    // and grows to 22; a label of 22 or more would still get one blank before its number.
    label.resize(std::max<size_t>(label.size() + 1, 22), ' ');
    text += "  " + label + std::to_string(report.*c.value) + "\n";
  }
  text += "  after:\n";
  size_t begin = 0;
  // Indents the check report line by line. When it ends in a line end, begin reaches the size and
  // the loop stops without an empty indented line; when it does not, the break ends the loop after
  // the last piece.
  while (begin < after.size()) {
    const size_t end = after.find('\n', begin);
    text += "    " + after.substr(begin, end - begin) + "\n";
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return text;
}


// Repairs one file from reading to report. Each failure returns at once, and the result is
// delivered and reported only after it has been written, read back and checked.
void RepairFile(PluginHost& host, const std::string& in, const std::string& out, const RepairArguments& arguments,
                JobOutput& output) {
  // The read goes once its records are repaired and written, so that the check of what was
  // written does not hold the memory of both.
  auto read = std::make_unique<DocumentRead>();
  // With --json a file that cannot be read gets its error line, as check's does.
  const ReportSettings failureSettings{
      .json = arguments.json, .threads = arguments.threadsPerFile, .tolerance = arguments.tolerance};
  // No Fail here: the call has been given the output and the settings for its own error line.
  if (!ReadForReport(host, in, failureSettings, *read, output)) return;
  // Refers into *read, so neither r nor the progress line may be used after read.reset() below.
  const ZevastlFacetRecords& r = read->Records();

  editing::RepairOptions options = StepsOf(arguments);
  // The output's "no colour": under a colour marker a word 0 is black.
  const bool marked = r.binary && r.colorFormat == ZEVASTLColorFormatRGB && r.hasDefaultColor;
  options.addedAttribute = marked ? ZEVASTLFormat::kRed0Green5Blue10NoColor : 0;
  std::vector<uint32_t> groups;
  // Only a text file with several solids needs to remember which facet belongs where. Solids of 2
  // and 3 facets give the groups 0, 0, 1, 1, 1. A facet outside every range stays in group 0, and
  // the test against r.count keeps a range that runs too far from writing past the end.
  if (!r.binary && r.solids.size() > 1) {
    groups.resize(r.count);
    for (size_t s = 0; s < r.solids.size(); ++s)
      for (uint64_t f = r.solids[s].first; f < r.solids[s].first + r.solids[s].count && f < r.count; ++f)
        groups[f] = static_cast<uint32_t>(s);
  }
  if (Progress* progress = read->ProgressLine()) progress->Stage("repairing");
  editing::RepairResult result;
  // Caught here so that the message names the input, and before any output has been opened.
  try {
    result = editing::Repair(r.data, r.count, groups.empty() ? nullptr : groups.data(), options);
  } catch (const std::bad_alloc&) {
    return output.Fail(in, "not enough memory to repair it");
  } catch (const std::length_error& error) {
    return output.Fail(in, std::string("cannot be repaired: ") + error.what());
  }
  // Copied out because result is handed over on the next line, while the report is needed at the
  // very end.
  const editing::RepairReport report = result.report;
  Repaired repaired = Describe(r, std::move(result));
  // A text source with one solid was repaired without groups, so Describe gave it no range. It
  // gets one over all facets that are left, which keeps its name.
  if (groups.empty() && !r.binary && !r.solids.empty()) {
    repaired.description.solids.push_back({r.solids[0].name, 0, repaired.description.count});
  }

  // Stands between the name the user gave and the path written to, which differ for standard
  // output. Everything below writes and reads target, while messages name out; Deliver finishes
  // the job.
  const SaveTarget saveTarget(out);
  if (saveTarget.Path().empty()) return output.Fail(out, "no temporary file for standard output");
  const std::string& target = saveTarget.Path();
  const bool explicitForm = arguments.text || arguments.binary;
  // Without --text or --binary the output takes the form of the input.
  const bool text = explicitForm ? arguments.text : !r.binary;
  // When the mesh itself goes to standard output, the report must not be mixed into it.
  std::string& messages = out == "-" ? output.err : output.out;
  std::string why;
  {
    // A text save carries no colours, and the plug-in warns of every text save asked to translate
    // them.
    const ZEVASTLFileFormat form = text ? ZEVASTLFileFormatText : ZEVASTLFileFormatBinary;
    const zevahost::MadeDocument<> writing =
        zevahost::NewWriteDocument(host.WriteFactory(), target,
                                   {.form = form, .translateColors = !text, .threads = arguments.threadsPerFile});
    if (!writing) return output.Fail(in, writing.why);
    const ZEVAHandle<ZevastlTransferRepresentation> transfer = TransferRepresentation(*writing.document, why);
    if (!transfer) return output.Fail(out, why);
    const bool writesText = transfer->WritesText();
    // The document has the last word on the form. Only a form asked for by option is worth a
    // warning; one merely taken over from the input changes silently.
    if (explicitForm && writesText != text) {
      output.err += "zevastl: warning: OMX_SAVE_MODE decides the form of " + out + ": " +
                    (writesText ? "text" : "binary") + ", although " + (text ? "--text" : "--binary") + " was given\n";
    }
    // Colours are translated only when the form asked for is binary, the same choice as for the
    // writing document above.
    ZevastlTransferOptions transferOptions;
    transferOptions.translateColors = !text;
    if (transfer->TakeHostRecords(repaired.description, transferOptions) != 0) return output.Fail(out, "cannot be written");
    // The writing document has its own copy now.
    std::vector<uint8_t>().swap(repaired.records);
    // The description's data pointer is stale from here on, since the buffer it pointed to has
    // just been released.
    if (Progress* progress = read->ProgressLine()) progress->Stage("writing", false);
    if (writing.document->DoSave().IsFailure()) return output.Fail(out, "cannot be written");
  }
  // The writing document went at the end of the block above, so at this point the memory of both
  // the input and the output side is free for the read and the check that follow.
  read.reset();

  // What was written, as check finds it.
  DocumentRead written;
  // Reads the file just written and not the records in memory, so the report covers the save as
  // well as the repair.
  if (!written.Read(host, target, true, arguments.threadsPerFile, why))
    return output.Fail(out, "cannot be read back: " + why);
  const ZevastlFacetRecords& w = written.Records();
  std::vector<uint8_t> welded;
  const analysis::CheckReport check =
      analysis::Check(ExaminedRecords(w, arguments.tolerance, welded), w.count,
                      analysis::Options{.threads = arguments.threadsPerFile});
  const analysis::ReportValues values(check, w.complete);
  const std::string after = ReportText(analysis::CheckSchema(), arguments.json, out, written, values);
  // Comes after the check and before the report is added, so a failed delivery gives an error and
  // no report that claims an output.
  if (!saveTarget.Deliver()) return output.Fail(out, "cannot be written");
  messages += ReportOf(arguments, in, out, report, after);
  // Problems that remain are no failure: the output is written all the same, and the status only
  // tells the caller that the check still finds something.
  output.status = ReportProblems(analysis::CheckSchema(), values) ? kExitProblems : kExitOk;
}

// The output path of a file found under folder in, under folder out by the same relative name.
std::string BesideIn(const std::string& folder, const std::string& file, const std::string& out) {
  // Works on the text of the paths without asking the file system, so file has to begin with
  // folder as it was given. With folder parts, file parts/a/b.stl and out fixed, the result is
  // fixed/a/b.stl.
  std::filesystem::path relative = std::filesystem::path(file).lexically_relative(folder);
  return (std::filesystem::path(out) / relative).string();
}

// A "-" means standard input here, even if a folder of that name exists. With the error_code a
// path that cannot be looked at counts as no folder instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code error;
  return path != "-" && std::filesystem::is_directory(path, error);
}

}  // namespace

CommandHelp RepairHelp() { return HelpOf(kRepair); }

int RunRepair(PluginHost& host, const std::vector<std::string>& args) {
  RepairArguments arguments;
  if (const std::optional<int> done = TakeArguments(kRepair, args, arguments)) return *done;
  const std::vector<std::string>& operands = arguments.operands;
  const editing::RepairOptions chosen = StepsOf(arguments);
  // Asked of the combined choice, because an --only list and the --no-STEP options can cancel each
  // other out, as --only holes with --no-holes does. It is refused before any file is touched.
  if (std::none_of(chosen.steps.begin(), chosen.steps.end(), [](bool on) { return on; }))
    return UsageError("repair has no step left to run", kRepair.doc.name);
  host.CheckKeywordsStrictly(arguments.strict);

  // One file to work on. An input that could not be found or listed also becomes a job, with its
  // error set, so that it is reported in its place among the others.
  struct Job {
    std::string in, out, error;
  };
  std::vector<Job> jobs;
  if (arguments.inPlace) {
    if (operands.empty()) return UsageError("repair --in-place needs at least one file", kRepair.doc.name);
    if (std::count(operands.begin(), operands.end(), "-") > 0)
      return UsageError("standard input (-) cannot be repaired in place", kRepair.doc.name);
    // The same path as input and output marks an in-place job; the check for job.in below relies
    // on it to skip making folders.
    for (const Input& input : ExpandInputs(operands)) jobs.push_back({input.path, input.path, input.error});
  } else {
    if (operands.size() < 2) return UsageError("repair needs an input and an output", kRepair.doc.name);
    if (operands.size() > 2)
      return UsageError("repair takes one input and one output; \"" + operands[2] +
                            "\" is one too many (--in-place repairs several files)",
                        kRepair.doc.name);
    const std::string& in = operands[0];
    const std::string& out = operands[1];
    std::error_code error;
    // Compares the files and not their names, so a link or another spelling of the same path is
    // noticed too. An output that does not exist yet makes equivalent return false, and the run
    // goes on. Two equal folders are also refused here.
    if (in != "-" && out != "-" && std::filesystem::equivalent(in, out, error))
      return UsageError("the output " + out + " is the input; --in-place replaces it", kRepair.doc.name);
    if (IsFolder(in)) {
      if (out == "-") return UsageError("a folder is repaired into a folder, not standard output", kRepair.doc.name);
      // For an input with an error there is no relative name to build, so out stands in; such a
      // job fails before its output path is used.
      for (const Input& input : ExpandInputs({in}))
        jobs.push_back({input.path, input.error.empty() ? BesideIn(in, input.path, out) : out, input.error});
    } else {
      jobs.push_back({in, out, {}});
    }
  }
  // The threads are shared out over the files that can really run side by side: three files with
  // eight jobs allowed divide them by three, not eight. A -t that is missing counts as 0, one
  // thread per core.
  const unsigned filesAtOnce = arguments.jobs ? arguments.jobs : DefaultJobs();
  arguments.threadsPerFile =
      ThreadsPerFile(arguments.threads.value_or(0), std::min<unsigned>(filesAtOnce, unsigned(jobs.size())));
  return RunJobs(jobs.size(), arguments.jobs, [&](size_t i, JobOutput& output) {
    const Job& job = jobs[i];
    if (!job.error.empty()) return output.Fail(job.in, job.error);
    // Only the files of a folder get their folders made. For a single IN and OUT a missing folder
    // is left missing, and standard output and in-place jobs need none.
    if (job.out != "-" && job.out != job.in) {
      std::error_code error;
      const std::filesystem::path parent = std::filesystem::path(job.out).parent_path();
      // Jobs beside each other may make the same folder: it is made when it is there afterwards,
      // whoever made it (create_directories says false, without an error, to the one that lost).
      if (!parent.empty() && !std::filesystem::is_directory(parent, error) && operands.size() == 2 &&
          IsFolder(operands[0])) {
        // Clears error when it succeeds, so whatever is_directory left in it for the missing
        // folder is not taken for a failure.
        std::filesystem::create_directories(parent, error);
        if (error) return output.Fail(job.out, "its folder cannot be made: " + error.message());
      }
    }
    // Whatever RepairFile lets through becomes the failure of this one file. bad_alloc has to be
    // caught first, because it is itself a std::exception and would otherwise get the general
    // message.
    try {
      RepairFile(host, job.in, job.out, arguments, output);
    } catch (const std::bad_alloc&) {
      output.Fail(job.in, "not enough memory to repair it");
    } catch (const std::exception& error) {
      output.Fail(job.in, std::string("cannot be repaired: ") + error.what());
    }
  });
}

}  // namespace zevastl
