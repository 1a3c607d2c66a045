// Several jobs at once on a pool of threads, their output written in the order of the jobs.
#include "JobPool.h"

#include "Progress.h"
#include "ToolOutput.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zevastl {

namespace {

void WriteAll(std::FILE* stream, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void JobOutput::Fail(const std::string& file, const std::string& why) {
  err += "zevastl: " + TerminalName(file) + ": " + TerminalText(why) + "\n";
  status = kExitFailed;
}

std::string EventLine(const zevahost::CapturedEvent& event) {
  std::string line = zevahost::EventKindName(event.kind);
  line += ": ";
  line += TerminalText(event.Line());
  line += '\n';
  return line;
}

unsigned DefaultJobs() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

int RunJobs(size_t count, unsigned jobs, const std::function<void(size_t, JobOutput&)>& job) {
  if (jobs == 0) jobs = DefaultJobs();
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(count, 1)));
  int status = kExitOk;
  auto finish = [&](JobOutput& output) {
    WithoutProgressLine([&] {
      WriteAll(stderr, output.err);
      WriteStandardOutput(output.out);
    });
    status = WorseStatus(status, output.status);
  };
  // The job's thread is the one its plug-in calls fire their events on.
  auto runOne = [&](size_t i, JobOutput& output) {
    const zevahost::EventCapture events(
        [&output](const zevahost::CapturedEvent& event) { output.err += EventLine(event); });
    job(i, output);
  };
  auto runAll = [&] {
    for (size_t i = 0; i < count; ++i) {
      JobOutput output;
      runOne(i, output);
      finish(output);
    }
    return status;
  };
  if (jobs <= 1) return runAll();
  // Workers take the next index and leave their output; this thread writes the outputs in order.
  // A worker may run at most a window of jobs ahead of the writing, so that output waiting for a
  // slow file never grows without bound.
  std::vector<std::optional<JobOutput>> done(count);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0, written = 0;
  const size_t window = size_t{4} * jobs;
  auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return next >= count || next < written + window; });
        if (next >= count) return;
        i = next++;
      }
      JobOutput output;
      runOne(i, output);
      {
        std::lock_guard lock(mutex);
        done[i] = std::move(output);
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  try {
    workers.reserve(jobs);
    for (unsigned t = 0; t < jobs; ++t) workers.emplace_back(worker);
  } catch (...) {
    // The system gives no more threads (a process limit, as in containers): those that started
    // do the jobs, and with none this thread does them all, one after the other.
  }
  if (workers.empty()) return runAll();
  while (written < count) {
    JobOutput output;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return done[written].has_value(); });
      output = std::move(*done[written]);
      done[written].reset();
    }
    finish(output);
    {
      std::lock_guard lock(mutex);
      ++written;
    }
    changed.notify_all();
  }
  for (std::thread& t : workers) t.join();
  return status;
}

}  // namespace zevastl
