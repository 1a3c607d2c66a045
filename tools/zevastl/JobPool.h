// Several files worked on at once, with what each prints kept until the ones before it have
// printed, so that the output is the same for any number of jobs.
#pragma once

#include "ExitStatus.h"

#include "EventCapture.h"

#include <cstddef>
#include <functional>
#include <string>

namespace zevastl {

// What one job prints: kept until every job before it has printed.
struct JobOutput {
  std::string out;  // for standard output
  std::string err;  // for standard error
  int status = kExitOk;

  // The job could not do its work on file: "zevastl: FILE: WHY" for standard error, and a
  // failing status.
  void Fail(const std::string& file, const std::string& why);
};

// The line standard error gets for one of the plug-in's events: its kind, a colon, its text.
std::string EventLine(const zevahost::CapturedEvent& event);

// The number of jobs when -j is not given: the machine's cores.
unsigned DefaultJobs() noexcept;

// Runs job(i, output) for every i below count, on up to jobs threads at once (0: DefaultJobs()),
// and writes each job's err to standard error and out to standard output in the order of i, each
// as soon as the jobs before it are written. The plug-in's events that a job fires go to its err,
// one EventLine each, in their place among the job's own lines. Returns the worst status of the
// jobs. With jobs 1 everything runs on the calling thread, one job after the other, and so it does
// when the system refuses every thread; a thread it refuses is done without, the ones that started
// sharing the jobs.
int RunJobs(size_t count, unsigned jobs, const std::function<void(size_t, JobOutput&)>& job);

}  // namespace zevastl
