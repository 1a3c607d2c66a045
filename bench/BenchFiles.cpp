// The files the benchmark suites read: made on first use in a temporary folder that goes at exit.
#include "BenchFiles.h"

#include "BenchData.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace zevabench {
namespace {

// Makes input files on demand in one temporary directory and remembers their paths by kind and
// facet count. BenchFile looks in its map under a lock, has a BenchData writer make the file on
// the first request and hands back the stored path afterwards. The directory belongs to a
// function-local static, so it appears at first use and is deleted with its contents at normal
// exit.
class TempFolder {
 public:
  TempFolder() {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "zevastl-bench-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable string; on failure path_
    // stays empty, and BenchFile then returns an empty path.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TempFolder& Folder() {
  static TempFolder folder;
  return folder;
}

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::Binary:
      return "binary";
    case FileKind::BinaryColours:
      return "colours";
    case FileKind::TextScientific:
      return "text";
  }
  return "unknown";
}

}  // namespace

const std::string& BenchFile(FileKind kind, uint64_t count) {
  static std::mutex mutex;
  static std::map<std::pair<FileKind, uint64_t>, std::string> made;
  std::lock_guard<std::mutex> lock(mutex);
  // The entry goes in before the file is written and stays empty if writing fails, so a failed
  // pair of kind and count is not tried again. Map nodes do not move, so returned references
  // survive later insertions.
  auto [it, inserted] = made.try_emplace({kind, count});
  if (!inserted || Folder().Path().empty()) return it->second;
  const std::string path = (Folder().Path() / (std::string(KindName(kind)) + "-" + std::to_string(count) + ".stl")).string();
  bool written = false;
  switch (kind) {
    case FileKind::Binary:
      written = WriteBinaryFile(path, count, false);
      break;
    case FileKind::BinaryColours:
      written = WriteBinaryFile(path, count, true);
      break;
    case FileKind::TextScientific:
      written = WriteTextFile(path, count, TextNumbers::Scientific);
      break;
  }
  if (written) it->second = path;
  return it->second;
}

std::string OutputPath(std::string_view name) { return (Folder().Path() / std::string(name)).string(); }

uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

}  // namespace zevabench
