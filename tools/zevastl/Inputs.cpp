// Folders, standard input and the unnamed files behind pipes.
#include "Inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  struct stat info;
  if (::fstat(STDIN_FILENO, &info) != 0) {
    error = failure = std::string("cannot examine standard input: ") + std::strerror(errno);
    return {};
  }
  if (S_ISREG(info.st_mode) && ::lseek(STDIN_FILENO, 0, SEEK_CUR) == 0) return path = "/proc/self/fd/0";
  // A pipe can be read only once and the plug-in reads its file from several places, so the bytes
  // go into a file nobody else sees, which the system removes when the process ends.
  std::string where;
  const int fd = OpenUnnamedFile("zevastl-stdin", where);
  if (fd < 0) {
    error = failure = "cannot make a temporary file for standard input in " + where + ": " + std::strerror(errno);
    return {};
  }
  std::vector<char> block(1 << 20);
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = failure = std::string("cannot read standard input: ") + std::strerror(errno);
      ::close(fd);
      return {};
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(fd, block.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error = failure = "cannot keep standard input in " + where + ": " + std::strerror(errno);
        ::close(fd);
        return {};
      }
      done += put;
    }
  }
  return path = "/proc/self/fd/" + std::to_string(fd);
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

int OpenUnnamedFile(const char* stem, std::string& folder) {
  const char* tmpdir = std::getenv("TMPDIR");
  folder = tmpdir && *tmpdir ? tmpdir : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/" + stem + "-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  return fd;
}

}  // namespace zevastl
