// Options, operands, folders, standard input and the ordered running of several jobs.
#include "Inputs.h"

#include "Progress.h"

#include "ZEVAPlatformLayer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace zevastl {

namespace {

thread_local JobOutput* currentJob = nullptr;

// 1 over 3 over 0; a usage error ranks above all.
int Rank(int status) noexcept {
  switch (status) {
    case kExitOk: return 0;
    case kExitProblems: return 1;
    case kExitFailed: return 2;
    case kExitUsage: return 3;
    default: return 2;
  }
}

bool EndsWithStl(const std::string& name) {
  if (name.size() < 4) return false;
  const char* end = name.c_str() + name.size() - 4;
  return end[0] == '.' && (end[1] | 0x20) == 's' && (end[2] | 0x20) == 't' && (end[3] | 0x20) == 'l';
}

std::optional<unsigned> ParseJobs(const std::string& text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

void WriteAll(std::FILE* stream, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

int WorseStatus(int a, int b) noexcept { return Rank(a) >= Rank(b) ? a : b; }

bool CommandLine::Has(const char* flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }

CommandLine ParseCommandLine(const std::vector<std::string>& args, std::initializer_list<const char*> flags,
                             bool jobs) {
  CommandLine line;
  bool options = true;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options || arg == "-" || arg.empty() || arg[0] != '-') {
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      line.help = true;
      continue;
    }
    if (jobs && (arg == "-j" || arg == "--jobs" || arg.rfind("-j", 0) == 0 || arg.rfind("--jobs=", 0) == 0)) {
      std::string value;
      if (arg == "-j" || arg == "--jobs") {
        if (i + 1 == args.size()) {
          line.error = arg + " needs a number of jobs";
          return line;
        }
        value = args[++i];
      } else {
        value = arg.rfind("--jobs=", 0) == 0 ? arg.substr(7) : arg.substr(2);
      }
      const std::optional<unsigned> n = ParseJobs(value);
      if (!n) {
        line.error = arg + " needs a positive whole number of jobs, not \"" + value + "\"";
        return line;
      }
      line.jobs = *n;
      continue;
    }
    if (std::find_if(flags.begin(), flags.end(), [&](const char* f) { return arg == f; }) == flags.end()) {
      line.error = "unknown option " + arg;
      return line;
    }
    if (!line.Has(arg.c_str())) line.flags.push_back(arg);
  }
  return line;
}

std::vector<Input> ExpandInputs(const std::vector<std::string>& operands) {
  namespace fs = std::filesystem;
  std::vector<Input> inputs;
  for (const std::string& operand : operands) {
    std::error_code error;
    if (operand == "-" || !fs::is_directory(fs::path(operand), error)) {
      inputs.push_back({operand, {}});
      continue;
    }
    std::vector<std::string> found;
    // Links to folders are not followed, so a link back up cannot make the walk endless.
    fs::recursive_directory_iterator walk(fs::path(operand), fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      const fs::directory_entry& entry = *walk;
      std::error_code kind;
      if (EndsWithStl(entry.path().filename().string()) && entry.is_regular_file(kind))
        found.push_back(entry.path().string());
    }
    if (error) {
      inputs.push_back({operand, "cannot read the folder: " + error.message()});
      continue;
    }
    if (found.empty()) {
      inputs.push_back({operand, "is a folder without STL files"});
      continue;
    }
    std::sort(found.begin(), found.end());
    for (std::string& path : found) inputs.push_back({std::move(path), {}});
  }
  return inputs;
}

std::string StandardInputPath(std::string& error) {
  static std::mutex mutex;
  static std::string path;
  static std::string failure;
  std::lock_guard lock(mutex);
  if (!path.empty() || !failure.empty()) {
    error = failure;
    return path;
  }
  std::string regular;
  if (!ZEVAPlatform::ExamineStandardInput(regular)) {
    error = failure = std::string("cannot examine standard input: ") + std::strerror(errno);
    return {};
  }
  if (!regular.empty()) return path = regular;
  // A pipe can be read only once and the plug-in reads its file from several places, so the bytes
  // go into a file nobody else sees, which goes when the process ends.
  static ZEVAPlatform::ScratchFile spool("zevastl-stdin");
  if (spool.Path().empty()) {
    error = failure = "cannot make a temporary file for standard input in " + spool.Folder() + ": " +
                      std::strerror(spool.Error());
    return {};
  }
  std::vector<char> block(1 << 20);
  for (;;) {
    const long long got = ZEVAPlatform::ReadStandardInput(block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      error = failure = std::string("cannot read standard input: ") + std::strerror(errno);
      return {};
    }
    if (!spool.Append(block.data(), static_cast<size_t>(got))) {
      error = failure = "cannot keep standard input in " + spool.Folder() + ": " + std::strerror(errno);
      return {};
    }
  }
  return path = spool.Path();
}

std::string StandardOutputPath() { return "/proc/self/fd/1"; }

JobOutput* CurrentJob() noexcept { return currentJob; }

unsigned DefaultJobs() noexcept { return std::max(1u, std::thread::hardware_concurrency()); }

int RunJobs(size_t count, unsigned jobs, const std::function<void(size_t, JobOutput&)>& job) {
  if (jobs == 0) jobs = DefaultJobs();
  jobs = static_cast<unsigned>(std::min<size_t>(jobs, std::max<size_t>(count, 1)));
  int status = kExitOk;
  auto finish = [&](JobOutput& output) {
    WithoutProgressLine([&] {
      WriteAll(stderr, output.err);
      WriteAll(stdout, output.out);
    });
    status = WorseStatus(status, output.status);
  };
  auto runOne = [&](size_t i, JobOutput& output) {
    currentJob = &output;
    job(i, output);
    currentJob = nullptr;
  };
  if (jobs <= 1) {
    for (size_t i = 0; i < count; ++i) {
      JobOutput output;
      runOne(i, output);
      finish(output);
    }
    return status;
  }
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
  for (unsigned t = 0; t < jobs; ++t) workers.emplace_back(worker);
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
