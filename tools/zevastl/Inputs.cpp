// Folders, standard input and the files behind pipes.
#include "Inputs.h"

#include "ZEVAPlatformLayer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <sys/stat.h>

namespace zevastl {

namespace {

bool EndsWithStl(const std::string& name) {
  if (name.size() < 4) return false;
  const char* end = name.c_str() + name.size() - 4;
  return end[0] == '.' && (end[1] | 0x20) == 's' && (end[2] | 0x20) == 't' && (end[3] | 0x20) == 'l';
}

}  // namespace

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

std::string InputFile(const std::string& path, std::string& why) {
  std::string file = path;
  if (path == "-") {
    file = StandardInputPath(why);
    if (file.empty()) return file;
  }
  const char* problem = nullptr;
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) problem = std::strerror(errno);
  else if (S_ISDIR(info.st_mode)) problem = "is a folder";
  else if (S_ISREG(info.st_mode) && info.st_size == 0) problem = "is empty";
  if (!problem) return file;
  why = problem;
  return {};
}

uint64_t FileBytes(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

}  // namespace zevastl
