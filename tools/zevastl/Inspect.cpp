// zevastl info and zevastl check: what files hold, and whether their meshes are fit to print.
#include "Inspect.h"

#include "CommandLine.h"
#include "DocumentRead.h"
#include "Inputs.h"
#include "JobPool.h"
#include "ZevastlAnalysis.h"
#include "ZevastlJson.h"

#include "ZEVASTLFormat.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <sstream>
#include <stdexcept>

namespace zevastl {

namespace {

using analysis::Problem;

// Turns each input file into one report, either a what-it-holds summary or a mesh check, as
// aligned text or one line of JSON. Both commands run through RunExamination, which parses the
// arguments, expands folders, shares out the cores and hands one job per input to RunJobs. A job
// calls Info or CheckFile, which read the file through ReadOrReport, analyse its records and
// append the finished report to their own JobOutput. The jobs share only the host, the inputs and
// the Settings, which are fixed before the first job starts.
struct ExamineArguments : Arguments {
  bool json = false;
};

// One table serves both commands, so info and check take the same options and an entry added here
// appears in both.
constexpr Option<ExamineArguments> kExamineOptions[] = {
    {.name = "--json", .help = "JSON Lines: one JSON object per file, each on one line", .flag = &ExamineArguments::json},
    kStrictOption<ExamineArguments>,
    JobsOption<ExamineArguments>("work on N files at once (default: one per core); output keeps the file order"),
    kHelpOption<ExamineArguments>,
};

// The name also goes into the usage errors of RunExamination. The "\n\n" in the description parts
// its paragraphs, which the man page sets one by one.
constexpr Command<ExamineArguments> kInfo{
    .doc = {.name = "info",
            .operands = {"FILE..."},
            .summary = "what an STL file holds: form, facets, solids, colours, box, area, volume",
            .description = "For each file: its form (text or binary), the header of a binary file, the facet count, "
                           "each solid's name and facet count, the colour format, the default colour, how many "
                           "facets have a colour, the bounding box, the surface area and, for a closed mesh (every "
                           "edge used by exactly two facets running along it in opposite directions), the enclosed "
                           "volume.\n\n"
                           "FILE may be a folder (every *.stl file under it, sorted) or - (standard input).",
            .exitStatus = "0 when every file was read, 1 when one could not be, 2 for a wrong command line."},
    .options = kExamineOptions,
};

// The description promises what CheckFile does: zero counts left out, example facets after a
// count, "ok" or the number of problems last. Change the two together.
constexpr Command<ExamineArguments> kCheck{
    .doc = {.name = "check",
            .operands = {"FILE..."},
            .summary = "whether a mesh is fit to print: open, non-manifold and flipped edges, ...",
            .description = "Reads each file and examines its mesh: degenerate facets (two equal vertices or no "
                           "area), non-finite coordinates, flipped normals, duplicate facets, boundary edges (used "
                           "by one facet), non-manifold edges (three or more), inconsistent edges (two facets "
                           "running the same way), parts, closure and volume. Facets with stored normal (0, 0, 0) "
                           "are counted, not blamed. Prints a line per count that is not zero, with up to five "
                           "example facets, then \"ok\" or \"N problems\". Vertices are the same when their "
                           "coordinates are equal as read.\n\n"
                           "FILE may be a folder (every *.stl file under it, sorted) or - (standard input).",
            .exitStatus = "0 when every file was read and none has a problem, 3 when every file was read and some "
                          "have problems, 1 when a file could not be read, 2 for a wrong command line."},
    .options = kExamineOptions,
};

// Every value other than 0 and 1 gives "none", so a format added later would be reported as none
// until it gets a name here.
const char* ColorFormatName(int32_t format) { return format == 0 ? "rgb" : format == 1 ? "bgr" : "none"; }

// The header as text: printable ASCII kept, the rest shown as \xHH, trailing blanks and zeros
// dropped.
std::string PrintableHeader(const std::string& header) {
  // Only the tail is trimmed. A zero byte between other characters stays and shows as \x00, so
  // "ab", a zero, "c" and two zeros come out as ab\x00c.
  size_t end = header.size();
  while (end > 0 && (header[end - 1] == ' ' || header[end - 1] == '\0')) --end;
  std::string out;
  for (size_t i = 0; i < end; ++i) {
    // Where char is signed, a byte such as 0x80 would be negative and print as ffffff80; as
    // unsigned char it gives \x80.
    const unsigned char c = static_cast<unsigned char>(header[i]);
    // The backslash is escaped too, as \x5c, so a header that really contains the characters \x41
    // cannot be mistaken for an escaped byte.
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      // An escape takes four characters and the closing zero, so eight bytes are enough.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    }
  }
  return out;
}

std::string Triple(const std::array<double, 3>& v) {
  // Appended piece by piece: g++ 12 at -O3 warns falsely about "[" + string.
  std::string out = "[";
  out += JsonNumber(v[0]);
  out += ", ";
  out += JsonNumber(v[1]);
  out += ", ";
  out += JsonNumber(v[2]);
  out += "]";
  return out;
}

// Ten significant digits for the text report, without trailing zeros: 1234567.891234 prints as
// 1234567.891. From ten billion up the stream switches to an exponent, so 12345678901 prints as
// 1.23456789e+10.
std::string PlainNumber(double value) {
  std::ostringstream out;
  out.precision(10);
  out << value;
  return out.str();
}

std::string JsonBool(bool value) { return value ? "true" : "false"; }

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += JsonString(texts[i]);
  }
  return out + "]";
}

// The keys every report of a read starts with.
std::string ReadKeys(const std::string& file, const DocumentRead& read, bool withHeader) {
  // The object is returned without its closing brace: the caller adds further keys, each led by a
  // comma, and closes it.
  const ZevastlFacetRecords& r = read.Records();
  std::string out = "{\"file\": " + JsonString(file);
  out += ", \"form\": \"" + std::string(r.binary ? "binary" : "text") + "\"";
  // A text file gets no header key at all, not an empty one.
  if (withHeader && r.binary) out += ", \"header\": " + JsonString(PrintableHeader(r.header));
  out += ", \"facets\": " + std::to_string(r.count);
  out += ", \"warnings\": " + JsonStrings(read.Warnings());
  out += ", \"complete\": " + JsonBool(r.complete);
  return out;
}

// Runs while the arguments of the analysis call are evaluated, hence after the read and before the
// analysis, which is when the progress line has to change its stage. Without a progress line,
// permille keeps its default.
analysis::Options AnalysisOptions(unsigned threads, DocumentRead& read) {
  analysis::Options options;
  options.threads = threads;
  if (Progress* progress = read.ProgressLine()) {
    progress->Stage("examining");
    options.permille = progress->Permille();
  }
  return options;
}

// One instance is shared by all jobs, which may run at once, so they get it as const.
struct Settings {
  bool json = false;
  unsigned threads = 1;  // for the examination of one file
};

// Reads file for info or check; on failure the job's output says why and its status is a failure.
bool ReadOrReport(PluginHost& host, const std::string& file, DocumentRead& read, JobOutput& output) {
  // Both callers return at once on false, before they add to output.out, so a file that cannot be
  // read leaves no report, only its line on standard error.
  std::string why;
  if (read.Read(host, file, true, why)) return true;
  output.err += "zevastl: " + file + ": " + why + "\n";
  output.status = kExitFailed;
  return false;
}

// Leaves the status as it was once the read succeeds: an incomplete read is mentioned in the
// report but does not make info fail.
void Info(PluginHost& host, const std::string& file, const Settings& settings, JobOutput& output) {
  DocumentRead read;
  if (!ReadOrReport(host, file, read, output)) return;
  const ZevastlFacetRecords& r = read.Records();
  const analysis::Measures m = analysis::Examine(r.data, r.count, AnalysisOptions(settings.threads, read));
  const analysis::ColorCounts colors =
      analysis::CountColors(r.data, r.count, static_cast<ZEVASTLColorFormat>(r.colorFormat));
  if (settings.json) {
    std::string out = ReadKeys(file, read, true);
    out += ", \"solids\": [";
    // A file without solids gives an empty array; the comma goes before each entry but the first.
    for (size_t i = 0; i < r.solids.size(); ++i) {
      if (i) out += ", ";
      out += "{\"name\": " + JsonString(r.solids[i].name) + ", \"facets\": " + std::to_string(r.solids[i].count) + "}";
    }
    out += "], \"color_format\": \"" + std::string(ColorFormatName(r.colorFormat)) + "\"";
    out += ", \"default_color\": ";
    if (r.hasDefaultColor) {
      out += "[" + std::to_string(r.defaultColor[0]) + ", " + std::to_string(r.defaultColor[1]) + ", " +
             std::to_string(r.defaultColor[2]) + ", " + std::to_string(r.defaultColor[3]) + "]";
    } else {
      out += "null";
    }
    out += ", \"different_colors\": " + JsonBool(colors.differentColors);
    out += ", \"colored_facets\": " + std::to_string(colors.coloredFacets);
    out += ", \"bbox\": ";
    // Without bounds the key stays and holds null, while the text form leaves both bounding box
    // lines out.
    out += m.hasBounds ? "{\"min\": " + Triple(m.minimum) + ", \"max\": " + Triple(m.maximum) + "}" : "null";
    out += ", \"area\": " + JsonNumber(m.area);
    out += ", \"closed\": " + JsonBool(m.closed);
    // A volume is given only for a closed mesh, since an open surface encloses none. The area
    // above needs no such condition.
    out += ", \"volume\": " + (m.closed ? JsonNumber(m.volume) : std::string("null"));
    // The report is added in one piece when it is complete, so an exception on the way here leaves
    // no half-written object on standard output.
    output.out += out + "}\n";
    return;
  }
  std::ostringstream out;
  out << file << "\n";
  out << "  form:             " << (r.binary ? "binary" : "text") << "\n";
  if (r.binary) out << "  header:           \"" << PrintableHeader(r.header) << "\"\n";
  out << "  facets:           " << r.count << (r.complete ? "" : " (the read dropped a facet)") << "\n";
  out << "  solids:           " << r.solids.size() << "\n";
  for (const ZevastlSolid& solid : r.solids)
    out << "    \"" << solid.name << "\": " << solid.count << (solid.count == 1 ? " facet" : " facets") << "\n";
  out << "  color format:     " << ColorFormatName(r.colorFormat) << "\n";
  out << "  default color:    ";
  if (r.hasDefaultColor)
    out << r.defaultColor[0] << " " << r.defaultColor[1] << " " << r.defaultColor[2] << " " << r.defaultColor[3] << "\n";
  else
    out << "none\n";
  out << "  colored facets:   " << colors.coloredFacets << (colors.differentColors ? " (colors differ)" : "") << "\n";
  if (m.hasBounds) {
    out << "  bounding box:     min " << PlainNumber(m.minimum[0]) << " " << PlainNumber(m.minimum[1]) << " "
        << PlainNumber(m.minimum[2]) << "\n";
    out << "                    max " << PlainNumber(m.maximum[0]) << " " << PlainNumber(m.maximum[1]) << " "
        << PlainNumber(m.maximum[2]) << "\n";
  }
  out << "  surface area:     " << PlainNumber(m.area) << "\n";
  out << "  volume:           " << (m.closed ? PlainNumber(m.volume) : std::string("not a closed mesh")) << "\n";
  output.out += out.str();
}

// The counts of a check, in report order, with their JSON keys and the words of the text form.
struct CountRow {
  const char* key;
  const char* words;
  // The JSON form writes this even when it is 0; the text form skips the row.
  uint64_t value;
  bool problem;
  int kind;  // the Problem whose examples go with it, or -1
};

// The order here is the order of the keys in JSON and of the lines in text. Incomplete reads,
// volume and inside-out meshes are no rows; CheckFile writes them itself.
std::vector<CountRow> CountRows(const analysis::CheckReport& c) {
  return {
      {"degenerate_facets", "degenerate facets", c.degenerateFacets, true, int(Problem::DegenerateFacet)},
      {"nonfinite_facets", "non-finite facets", c.nonfiniteFacets, true, int(Problem::NonfiniteFacet)},
      {"zero_normals", "zero normals", c.zeroNormals, false, -1},
      {"flipped_normals", "flipped normals", c.flippedNormals, true, int(Problem::FlippedNormal)},
      {"duplicate_facets", "duplicate facets", c.duplicateFacets, true, int(Problem::DuplicateFacet)},
      {"boundary_edges", "boundary edges", c.boundaryEdges, true, int(Problem::BoundaryEdge)},
      {"nonmanifold_edges", "non-manifold edges", c.nonmanifoldEdges, true, int(Problem::NonmanifoldEdge)},
      {"inconsistent_edges", "inconsistent edges", c.inconsistentEdges, true, int(Problem::InconsistentEdge)},
      {"parts", "parts", c.parts, false, -1},
  };
}

// Collects the example facets of all kinds first, so that their places in the file are looked up
// in one go, then writes the same counts and examples in either form.
void CheckFile(PluginHost& host, const std::string& file, const Settings& settings, JobOutput& output) {
  DocumentRead read;
  if (!ReadOrReport(host, file, read, output)) return;
  const ZevastlFacetRecords& r = read.Records();
  const analysis::CheckReport c = analysis::Check(r.data, r.count, AnalysisOptions(settings.threads, read));
  // Whether the read was complete goes into the number, so the verdict depends on more than the
  // rows of counts.
  const uint64_t problems = c.Problems(r.complete);
  output.status = problems ? kExitProblems : kExitOk;

  // Where the example facets are: the byte of the record, or the line of the facet.
  std::vector<uint64_t> facets;
  // One facet can be an example of several kinds, so the joined list may hold it more than once.
  for (const auto& list : c.examples) facets.insert(facets.end(), list.begin(), list.end());
  // Sorting comes before std::unique, which removes only neighbouring duplicates, and place
  // searches the list by halves. Examples {7, 3} and {3} become {3, 7}.
  std::sort(facets.begin(), facets.end());
  facets.erase(std::unique(facets.begin(), facets.end()), facets.end());
  std::vector<uint64_t> lines;
  // Lines are looked up only for text files; for a binary file the place follows from the facet's
  // number alone.
  const bool haveLines = !r.binary && read.FacetLines(facets, lines);
  // The facet must be one of the examples gathered above, as others have no entry in lines. The
  // JSON form starts with a comma because it continues an object already begun.
  auto place = [&](uint64_t facet, bool json) -> std::string {
    if (r.binary) {
      // Facets count from 0. With the 84 bytes ahead of the records and the 50 bytes of each
      // record in binary STL, facet 2 starts at byte 184.
      const uint64_t byte = ZEVASTLFormat::kDataOffset + facet * ZEVASTLFormat::kRecordSize;
      return json ? ", \"byte\": " + std::to_string(byte) : " (byte " + std::to_string(byte) + ")";
    }
    // When the lines could not be found, JSON says null and the text form names the facet alone.
    if (!haveLines) return json ? ", \"line\": null" : "";
    // The position of the facet in the sorted list is also the position of its line: with facets
    // {3, 7}, facet 7 takes lines[1].
    const uint64_t line = lines[size_t(std::lower_bound(facets.begin(), facets.end(), facet) - facets.begin())];
    return json ? ", \"line\": " + std::to_string(line) : " (line " + std::to_string(line) + ")";
  };

  const std::vector<CountRow> rows = CountRows(c);
  if (settings.json) {
    std::string out = ReadKeys(file, read, false);
    // Zero counts are written too, so a reader finds the same count keys for every file.
    for (const CountRow& row : rows) out += ", \"" + std::string(row.key) + "\": " + std::to_string(row.value);
    out += ", \"closed\": " + JsonBool(c.measures.closed);
    out += ", \"volume\": " + (c.measures.closed ? JsonNumber(c.measures.volume) : std::string("null"));
    out += ", \"inside_out\": " + JsonBool(c.insideOut);
    out += ", \"problems\": " + std::to_string(problems);
    out += ", \"examples\": [";
    // Kept across both loops, so the commas stay right when the first kinds have no examples.
    bool first = true;
    for (size_t k = 0; k < analysis::kProblemKinds; ++k) {
      for (uint64_t facet : c.examples[k]) {
        if (!first) out += ", ";
        first = false;
        out += "{\"kind\": \"" + std::string(analysis::ProblemName(static_cast<Problem>(k))) +
               "\", \"facet\": " + std::to_string(facet) + place(facet, true) + "}";
      }
    }
    output.out += out + "]}\n";
    return;
  }
  std::ostringstream out;
  out << file << "\n";
  out << "  form:               " << (r.binary ? "binary" : "text") << "\n";
  out << "  facets:             " << r.count << "\n";
  if (!r.complete) out << "  incomplete read:    the read dropped a facet\n";
  for (const CountRow& row : rows) {
    if (row.value == 0) continue;
    std::string label = std::string(row.words) + ":";
    // Pads to the column of the fixed lines above, and leaves at least one space after a longer
    // label. "parts:" grows from 6 characters to 20, and "non-manifold edges:" from 19 to 20.
    label.resize(std::max<size_t>(label.size() + 1, 20), ' ');
    out << "  " << label << row.value;
    if (row.kind >= 0) {
      const std::vector<uint64_t>& examples = c.examples[size_t(row.kind)];
      for (size_t i = 0; i < examples.size(); ++i)
        out << (i ? ", " : (examples.size() == 1 ? "   facet " : "   facets ")) << examples[i] << place(examples[i], false);
      // With a count of 12 and five examples, the dots tell that the list is not the whole of it.
      if (row.value > examples.size() && !examples.empty()) out << ", ...";
    }
    out << "\n";
  }
  if (c.measures.closed) out << "  volume:             " << PlainNumber(c.measures.volume) << "\n";
  if (c.insideOut) out << "  inside out:         the facets face inwards (negative volume)\n";
  // The verdict uses the same number as the exit status, so the last line and the status agree.
  if (problems == 0) out << "  ok\n";
  else out << "  " << problems << (problems == 1 ? " problem" : " problems") << "\n";
  output.out += out.str();
}

using Examination = void (*)(PluginHost&, const std::string&, const Settings&, JobOutput&);

int RunExamination(PluginHost& host, const std::vector<std::string>& args, const Command<ExamineArguments>& command,
                   Examination examine) {
  ExamineArguments arguments;
  // A value here means the command is already over and is its exit status; otherwise arguments is
  // filled and the work goes on.
  if (const std::optional<int> done = TakeArguments(command, args, arguments)) return *done;
  const std::vector<std::string>& operands = arguments.operands;
  if (operands.empty()) return UsageError(std::string(command.doc.name) + " needs at least one file", command.doc.name);
  // Counted on the operands as typed, before folders are expanded, so the command stops before any
  // file is read.
  if (std::count(operands.begin(), operands.end(), "-") > 1)
    return UsageError("standard input (-) can be read only once", command.doc.name);
  // Set before any job starts, because the switch belongs to the host that all jobs share; every
  // file is then read under the same rule. A host without the switch gives null.
  if (std::atomic<bool>* stringent = host.StringentFormatCheck()) stringent->store(arguments.strict);

  // Expanded before the jobs are counted, since one folder operand can stand for many files and
  // each is a job of its own.
  const std::vector<Input> inputs = ExpandInputs(operands);
  const unsigned jobs = arguments.jobs ? arguments.jobs : DefaultJobs();
  // With 16 cores, 3 files and the default jobs, each file gets 16 / 3 = 5 threads; 40 files get 1
  // each. With -j 32 and 40 files the division gives 0, which the outer max raises to 1.
  Settings settings;
  settings.json = arguments.json;
  // The cores go to the files first; what is left over examines each file's edges.
  settings.threads = std::max(1u, DefaultJobs() / std::max(1u, std::min<unsigned>(jobs, unsigned(inputs.size()))));
  // May run on several threads at once, each call with its own output. The captured references
  // stay valid because RunJobs joins its threads before it returns.
  return RunJobs(inputs.size(), jobs, [&](size_t i, JobOutput& output) {
    const Input& input = inputs[i];
    // An argument that gave no file still takes up a job, so its message appears in its place
    // among the reports and the other files are still examined.
    if (!input.error.empty()) {
      output.err += "zevastl: " + input.path + ": " + input.error + "\n";
      output.status = kExitFailed;
      return;
    }
    // An exception leaving a worker thread would end the whole process, so it becomes a failure of
    // this one file. bad_alloc is caught first because it is itself a std::exception.
    try {
      examine(host, input.path, settings, output);
    } catch (const std::bad_alloc&) {
      output.err += "zevastl: " + input.path + ": not enough memory to examine it\n";
      output.status = kExitFailed;
    } catch (const std::exception& error) {
      output.err += "zevastl: " + input.path + ": cannot be examined: " + error.what() + "\n";
      // Replaces the status CheckFile may already have set before it threw.
      output.status = kExitFailed;
    }
  });
}

}  // namespace

CommandHelp InfoHelp() { return HelpOf(kInfo); }

CommandHelp CheckHelp() { return HelpOf(kCheck); }

int RunInfo(PluginHost& host, const std::vector<std::string>& args) { return RunExamination(host, args, kInfo, &Info); }

int RunCheck(PluginHost& host, const std::vector<std::string>& args) {
  return RunExamination(host, args, kCheck, &CheckFile);
}

}  // namespace zevastl
