// zevastl info: each file's form, header, facets, solids, colours, box, area and volume.
#include "InfoCommand.h"

#include "ReportCommand.h"
#include "ZevastlClosing.h"

#include "ZEVASTLTypes.h"

namespace zevastl {

namespace {

// Reports what each input holds, measured from one read of its records. RunInfo gives the option
// table and Info to RunReports, and Info takes a file from reading through measuring to the report
// text it appends to the job's output. Shape figures come from the welded records when a tolerance
// is set, while colours and the closing tolerance are worked out from the records as read.
constexpr Command<ReportArguments> kInfo{
    .doc = {.name = "info",
            .operands = {"FILE..."},
            .summary = "what an STL file holds: form, facets, solids, colours, box, area, volume",
            .description = "For each file: its form (text or binary), the header of a binary file, the facet count, "
                           "the distinct vertices (equal coordinates, -0 equal to 0), each solid's name and facet "
                           "count, the colour format, the default colour, how many facets have a colour, the bounding box, the surface area and, for a closed mesh (every "
                           "edge used by exactly two facets running along it in opposite directions), the enclosed "
                           "volume, with its centre of mass and its inertia tensor about that centre (unit "
                           "density). With --tolerance T, vertices closer than T are one, as check takes them.\n\n"
                           "FILE may be a folder (every *.stl file under it, sorted) or - (standard input).",
            .exitStatus = "0 when every file was read, 1 when one could not be, 2 for a wrong command line."},
    .options = kReportOptions,
};

void Info(PluginHost& host, const std::string& file, const ReportSettings& settings, JobOutput& output) {
  DocumentRead read;
  if (!ReadForReport(host, file, settings, read, output)) return;
  const ZevastlFacetRecords& r = read.Records();
  // Declared at this level because the pointer taken below may refer into it, and that pointer is
  // used until the mass properties are done.
  std::vector<uint8_t> welded;
  // The mass properties are those of the mesh the examination saw: welded, with a tolerance.
  const uint8_t* examined = ExaminedRecords(r, settings.tolerance, welded);
  const analysis::Measures measures =
      analysis::Examine(examined, r.count, ExaminationOptions(settings.threads, read));
  const analysis::ColorCounts colors =
      analysis::CountColors(r.data, r.count, static_cast<ZEVASTLColorFormat>(r.colorFormat));
  analysis::MassProperties mass;
  // An open mesh encloses no volume, so mass then stays unset and values gets a null pointer in
  // its place.
  if (measures.closed) mass = analysis::MassPropertiesOf(examined, r.count, measures, settings.threads);
  // For an open mesh with a tolerance above 0, measures describes the welded mesh, so the records
  // as read get an examination of their own below; with tolerance 0 the first result serves and
  // the second pass is saved.
  analysis::ReportValues values(measures, colors, measures.closed ? &mass : nullptr);
  // What would close the mesh is asked of the records as read.
  if (!measures.closed)
    values.SetClosingTolerance(analysis::ClosingTolerance(
        r.data, r.count, settings.tolerance > 0 ? analysis::Examine(r.data, r.count, {.threads = settings.threads}) : measures,
        settings.threads));
  output.out += ReportText(analysis::InfoSchema(), settings.json, file, read, values);
}

}  // namespace

CommandHelp InfoHelp() { return HelpOf(kInfo); }

int RunInfo(PluginHost& host, const std::vector<std::string>& args) { return RunReports(host, args, kInfo, &Info); }

}  // namespace zevastl
