// What info and check share: their options, their run over the inputs, the read of each file, and
// their reports, written field by field from the report schema for a person or as JSON.
#pragma once

#include "CommandLine.h"
#include "DocumentRead.h"
#include "JobPool.h"
#include "PluginHost.h"
#include "ZevastlAnalysis.h"
#include "ZevastlReport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zevastl {

struct ReportArguments : Arguments {
  bool json = false;
  double tolerance = 0.0;
};

// The options of info and check, one table for both.
inline constexpr Option<ReportArguments> kReportOptions[] = {
    {.name = "--json",
     .help = "JSON Lines: one JSON object per file, each on one line",
     .flag = &ReportArguments::json},
    ToleranceOption<ReportArguments>(
        "vertices closer than T (in model units) are one vertex (default 0: equal as read)"),
    kStrictOption<ReportArguments>,
    JobsOption<ReportArguments>("work on N files at once (default: one per core); output keeps the file order"),
    ThreadsOption<ReportArguments>("use N threads in all (default 0: one per core) to read and examine the files, "
                                   "shared out over the files worked on at once; the reports are the same for every N"),
    kHelpOption<ReportArguments>,
};

// How each file's report is made.
struct ReportSettings {
  bool json = false;
  unsigned threads = 1;  // for the read and the examination of one file
  double tolerance = 0.0;
};

// The records of a file as the examination takes them: as read, or with a tolerance, welded into
// storage (analysis::Weld, the rule the repair's merge step follows too).
const uint8_t* ExaminedRecords(const ZevastlFacetRecords& records, double tolerance, std::vector<uint8_t>& storage);

// What a report command does with each file: reads it, examines it and writes its report (or why
// there is none) into output.
using FileReport = void (*)(PluginHost& host, const std::string& file, const ReportSettings& settings,
                            JobOutput& output);

// Runs command with args (the arguments after its name): the files the operands stand for, each
// given to report as a job, several at once. A file that cannot be had, or whose report throws,
// fails with a line of its own, as ReadForReport says. The events of a file's read go to standard
// error as DiagnosticLine prints them. Returns the exit status.
int RunReports(PluginHost& host, const std::vector<std::string>& args, const Command<ReportArguments>& command,
               FileReport report);

// Reads file for its report, with the plug-in's colour translation; false, with output saying why
// and its status a failure, when it cannot be read: a line on standard error, and with --json a
// line in the report's place, {"file", "file_bytes" (when the name is not UTF-8), "error",
// "error_kind" ("ReadOSError", "ReadContentError", "MemoryError"), "warnings"}, as the Python
// package's Dask rows give a file they cannot read.
bool ReadForReport(PluginHost& host, const std::string& file, const ReportSettings& settings, DocumentRead& read,
                   JobOutput& output);

// How the examination of a file read runs: on threads, and raising the file's progress line,
// which shows the examining stage from now on.
analysis::Options ExaminationOptions(unsigned threads, DocumentRead& read);

// The report of the file read, in the order of schema's fields: one JSON object on a line, or the
// lines a person reads. values holds what the examination found. The examples of a check say
// where each facet is in the file: the byte of a binary record, the line of a text facet.
std::string ReportText(const analysis::ReportSchema& schema, bool json, const std::string& file, DocumentRead& read,
                       const analysis::ReportValues& values);

// The problems the report counts: the sum over the fields that the schema counts as problems.
uint64_t ReportProblems(const analysis::ReportSchema& schema, const analysis::ReportValues& values) noexcept;

}  // namespace zevastl
