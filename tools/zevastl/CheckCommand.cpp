// zevastl check: each file's mesh examined for what keeps it from printing.
#include "CheckCommand.h"

#include "ReportCommand.h"
#include "ZevastlClosing.h"

namespace zevastl {

namespace {

// Examines the mesh of one STL file at a time and turns what it finds into report text and a
// status. The table holds the words and options of the command; CheckHelp reads them for the help,
// and RunCheck hands the same table to RunReports together with the function that handles a single
// file. That function reads, examines, adds a closing tolerance when the mesh is open, and only
// then judges and prints, leaving its results in the JobOutput it was given.
constexpr Command<ReportArguments> kCheck{
    .doc = {.name = "check",
            .operands = {"FILE..."},
            .summary = "whether a mesh is fit to print: open, non-manifold and flipped edges, ...",
            .description = "Reads each file and examines its mesh: degenerate facets (two equal vertices or no "
                           "area), non-finite coordinates, flipped normals, duplicate facets, boundary edges (used "
                           "by one facet), non-manifold edges (three or more), inconsistent edges (two facets "
                           "running the same way), parts, closure and volume. Facets with stored normal (0, 0, 0) "
                           "are counted, not blamed; a mesh without facets is a problem (empty). Prints a line "
                           "per count that is not zero, with up to five example facets, then \"ok\" or \"N "
                           "problems\". Vertices are the same when their coordinates are equal as read, or with "
                           "--tolerance T when a chain of vertices each closer than T to the next joins them (each "
                           "then stands at the smallest of them in lexicographic order, as repair's merge step puts "
                           "it).\n\n"
                           "FILE may be a folder (every *.stl file under it, sorted) or - (standard input).",
            .exitStatus = "0 when every file was read and none has a problem, 3 when every file was read and some "
                          "have problems, 1 when a file could not be read, 2 for a wrong command line."},
    .options = kReportOptions,
};

// A failed read returns before status or out is touched here, so output stays as ReadForReport
// left it.
void Check(PluginHost& host, const std::string& file, const ReportSettings& settings, JobOutput& output) {
  DocumentRead read;
  if (!ReadForReport(host, file, settings, read, output)) return;
  const ZevastlFacetRecords& r = read.Records();
  std::vector<uint8_t> welded;
  const analysis::CheckReport report = analysis::Check(ExaminedRecords(r, settings.tolerance, welded), r.count,
                                                       ExaminationOptions(settings.threads, read));
  // The measures in report describe the examined records, which a tolerance above 0 may have
  // welded. So with a tolerance of 0.01 an open mesh is examined a second time from r.data, while
  // with 0 the first measures serve again.
  analysis::ReportValues values(report, r.complete);
  // What would close the mesh is asked of the records as read.
  if (!report.measures.closed)
    values.SetClosingTolerance(analysis::ClosingTolerance(
        r.data, r.count,
        settings.tolerance > 0 ? analysis::Examine(r.data, r.count, {.threads = settings.threads}) : report.measures,
        settings.threads));
  // Both calls take the same schema and values, so the status and the printed text agree; the
  // closing tolerance has to be set before them.
  output.status = ReportProblems(analysis::CheckSchema(), values) ? kExitProblems : kExitOk;
  output.out += ReportText(analysis::CheckSchema(), settings.json, file, read, values);
}

}  // namespace

CommandHelp CheckHelp() { return HelpOf(kCheck); }

int RunCheck(PluginHost& host, const std::vector<std::string>& args) { return RunReports(host, args, kCheck, &Check); }

}  // namespace zevastl
