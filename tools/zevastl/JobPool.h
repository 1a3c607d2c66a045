// Several files worked on at once, with what each prints kept until the ones before it have
// printed, so that the output is the same for any number of jobs.
#pragma once

#include "ExitStatus.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zevastl {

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
