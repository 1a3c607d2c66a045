// What every zevastl command shares about its inputs: options and operands, folders that stand
// for the STL files under them, "-" for standard input, and several files worked on at once with
// their output kept in argument order.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace zevastl {

// Exit statuses scripts can trust.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;    // a file could not be read or written
inline constexpr int kExitUsage = 2;     // the command line is wrong
inline constexpr int kExitProblems = 3;  // every file was read, and some have problems

// The worse of two statuses of files: 1 over 3 over 0 (and a usage error over everything).
int WorseStatus(int a, int b) noexcept;

// A command line after the command: flags, -j, operands. "--" ends the options; "-" is an
// operand (standard input or output).
struct CommandLine {
  std::vector<std::string> flags;     // the flags given, as given, each once
  std::vector<std::string> operands;  // in order
  unsigned jobs = 0;                  // -j N, --jobs N, -jN, --jobs=N; 0 when not given
  bool help = false;                  // --help or -h
  std::string error;                  // not empty: a usage error, saying which argument and why

  bool Has(const char* flag) const;
};

// Parses args against the flags the command knows (for example {"--json", "--strict"}); jobs
// says whether the command takes -j.
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::initializer_list<const char*> flags,
                             bool jobs);

// One input file of a command, or the reason an argument stands for none.
struct Input {
  std::string path;   // what to open: a path, or "-" for standard input
  std::string error;  // not empty: the argument gave no file (a folder without STL files, ...)
};

// The operands as files, in order: a folder stands for every file under it whose name ends in
// ".stl" (ASCII case ignored), recursively, in sorted order of their paths; links to folders are
// not followed (links to files are taken). Anything else, "-" included, stands for itself. A
// folder that cannot be read, or holds no STL file, becomes an Input with an error.
std::vector<Input> ExpandInputs(const std::vector<std::string>& operands);

// A path the plug-in can open that holds what standard input holds. Standard input that is a
// regular file at its start is used as it is; anything else (a pipe, a terminal) is copied once
// into an unnamed temporary file. Empty, with error set, when that fails. The process keeps the
// descriptor open until it exits.
std::string StandardInputPath(std::string& error);

// The path that writes to standard output.
std::string StandardOutputPath();

// What one job prints: kept until every job before it has printed.
struct JobOutput {
  std::string out;  // for standard output
  std::string err;  // for standard error
  int status = kExitOk;
  // The plug-in's events this job's thread fired, each text without its line end.
  std::vector<std::string> events;
};

// The output of the job running on the calling thread, or null outside RunJobs.
JobOutput* CurrentJob() noexcept;

// The number of jobs when -j is not given: the machine's cores.
unsigned DefaultJobs() noexcept;

// Runs job(i, output) for every i below count, on up to jobs threads at once (0: DefaultJobs()),
// and writes each job's err to standard error and out to standard output in the order of i, each
// as soon as the jobs before it are written. Returns the worst status of the jobs. With jobs 1
// everything runs on the calling thread, one job after the other.
int RunJobs(size_t count, unsigned jobs, const std::function<void(size_t, JobOutput&)>& job);

}  // namespace zevastl
