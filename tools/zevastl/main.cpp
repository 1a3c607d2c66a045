// zevastl: inspect, check, convert and render STL files through the STL plug-in, loaded as a
// host loads it.
#include "CheckCommand.h"
#include "CommandDoc.h"
#include "ConvertCommand.h"
#include "ExitStatus.h"
#include "InfoCommand.h"
#include "JobPool.h"
#include "ManPage.h"
#include "PluginHost.h"
#include "RenderCommand.h"
#include "PartsCommand.h"
#include "RepairCommand.h"
#include "Signals.h"
#include "ToolOutput.h"
#include "Usage.h"

#include "EventCapture.h"

#include <cstdio>
#include <string>
#include <vector>

#ifndef ZEVASTL_VERSION
#define ZEVASTL_VERSION "unknown"
#endif

namespace {

using namespace zevastl;

struct ToolCommand {
  CommandHelp (*help)();
  int (*run)(PluginHost& host, const std::vector<std::string>& args);
};

// In the order of zevastl --help and the man page.
constexpr ToolCommand kCommands[] = {
    {InfoHelp, RunInfo},
    {CheckHelp, RunCheck},
    {ConvertHelp, RunConvert},
    {RepairHelp, RunRepair},
    {SplitHelp, RunSplit},
    {MergeHelp, RunMerge},
    {RenderHelp, RunRender},
};

constexpr TermDoc kEnvironment[] = {
    {"OMX_SAVE_MODE",
     "the form every save of the plug-in writes, whatever a host asked for: 0 for text, 2 for binary; "
     "convert warns when it overrides an explicit --text or --binary"},
    {"ZEVASTL_PLUGIN_DIR", "the folder to load libZEVASTLBase.so from, instead of ../lib beside the program"},
    {"TMPDIR",
     "where standard input that is not a regular file is kept while it is read, and where a conversion to "
     "standard output is written before it is copied out (default /tmp); the files there have no name"},
};

constexpr TermDoc kExitStatuses[] = {
    {"0", "every file was read and every output written (and, for check and repair, no mesh has a problem)"},
    {"1", "a file could not be read, or an output not written"},
    {"2", "the command line is wrong"},
    {"3",
     "check: every file was read, and some have problems; repair: every output was written, and some keep "
     "problems"},
    {"128 + N",
     "stopped by signal N (SIGINT, SIGTERM, SIGHUP or SIGPIPE), with the temporary file of a save in progress "
     "removed and the file it was to replace kept"},
};

constexpr ToolDoc kTool{
    .name = "zevastl",
    .summary = "inspect, check, convert and render STL files",
    .description = "zevastl reads STL files, text or binary, through the STL plug-in, which it loads as a host "
                   "does: it says what they hold, examines whether their meshes are fit to print, writes them "
                   "again in either form, and draws them into PNG images. The plug-in's events are printed on "
                   "standard error, one line each.\n\n"
                   "FILE may be a folder (its *.stl files) or - (standard input). --json output is JSON Lines.",
    .environment = kEnvironment,
    .exitStatus = kExitStatuses,
};

std::vector<CommandHelp> AllHelp() {
  std::vector<CommandHelp> help;
  for (const ToolCommand& command : kCommands) help.push_back(command.help());
  return help;
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignalHandlers();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return UsageError("a command is needed", nullptr);
  if (args[0] == "--version") {
    WriteStandardOutput(std::string("zevastl ") + ZEVASTL_VERSION + "\n");
    return FinishStandardOutput(kExitOk);
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    WriteStandardOutput(ToolHelpText(kTool, AllHelp()));
    return FinishStandardOutput(kExitOk);
  }
  // Not in the help: the build writes the man page with it, from the same tables as the help.
  if (args[0] == "--man") {
    WriteStandardOutput(ManPage(kTool, AllHelp(), ZEVASTL_VERSION));
    return FinishStandardOutput(kExitOk);
  }
  const std::string name = args[0];
  args.erase(args.begin());
  const ToolCommand* command = nullptr;
  for (const ToolCommand& candidate : kCommands)
    if (name == candidate.help().doc->name) command = &candidate;
  if (!command) return UsageError("unknown command " + name, nullptr);

  // The plug-in's events outside the jobs (its load and unload) straight to standard error; a job
  // takes its own into its output.
  const zevahost::EventCapture printed(
      [](const zevahost::CapturedEvent& event) { std::fputs(EventLine(event).c_str(), stderr); });
  PluginHost host;
  std::string error;
  if (!host.Load(error)) {
    std::fprintf(stderr, "zevastl: %s\n", TerminalText(error).c_str());
    return kExitFailed;
  }
  // Every report, help text and converted mesh on standard output has been written (or its
  // failure kept) by now: a lost line is a failure, not a success.
  return FinishStandardOutput(command->run(host, args));
}
