// Folders, standard input and the files behind pipes.
#include "Inputs.h"

#include "ZEVAPlatformLayer.h"
#include "ZEVASTLFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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

std::string FolderError(const std::error_code& error) { return "cannot read the folder: " + error.message(); }

// Bytes a binary stream may carry past the records its count announces, at least: the read takes
// the counted records and warns of what follows, so a file appended to itself or one with a count
// too small still reads from a pipe as it reads from a disk.
constexpr uint64_t kTrailingBytes = uint64_t{1} << 20;

// Watches the head of a stream as it comes, for the point from which it can no longer be an STL
// file by the reader's own detection: a text file starts with "solid" after an optional
// byte-order mark and white space; anything else is binary, whose count says how long it is. A
// stream can be copied without end only while it may still be text.
class StreamHead {
 public:
  // Takes the next bytes; false once the stream is past what it can hold as an STL file.
  bool Take(const char* data, size_t size) {
    using namespace ZEVASTLFormat;
    for (size_t i = 0; i < size && (text_ == Text::Undecided || head_.size() < kDataOffset); ++i) {
      const char c = data[i];
      if (head_.size() < kDataOffset) head_.push_back(c);
      if (text_ == Text::Undecided) Decide(c);
    }
    seen_ += size;
    if (head_.size() == kDataOffset && !haveCount_) {
      counted_ = LoadLE32(reinterpret_cast<const uint8_t*>(head_.data()) + kHeaderSize);
      const uint64_t records = uint64_t{counted_} * kRecordSize;
      trailing_ = std::max(records, kTrailingBytes);
      limit_ = kDataOffset + records + trailing_;
      haveCount_ = true;
    }
    return text_ != Text::No || !haveCount_ || seen_ <= limit_;
  }

  uint32_t Count() const noexcept { return counted_; }
  // The bytes that may follow the counted records.
  uint64_t Trailing() const noexcept { return trailing_; }

 private:
  enum class Text { Undecided, Yes, No };

  void Decide(char c) {
    using namespace ZEVASTLFormat;
    const size_t at = head_.size() - 1;  // c's offset while the head is being collected
    if (markMatched_ < kByteOrderMarkSize && at == markMatched_ && c == kByteOrderMark[markMatched_]) {
      ++markMatched_;
      return;
    }
    if (markMatched_ > 0 && markMatched_ < kByteOrderMarkSize) {
      text_ = Text::No;  // part of a mark is neither a mark nor white space
      return;
    }
    if (keyword_ == 0 && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) return;
    if ((c | 0x20) != kSolid[keyword_]) {
      text_ = Text::No;
      return;
    }
    if (++keyword_ == KeywordLength(kSolid)) text_ = Text::Yes;
  }

  std::string head_;
  Text text_ = Text::Undecided;
  size_t markMatched_ = 0;
  size_t keyword_ = 0;
  uint64_t seen_ = 0;
  bool haveCount_ = false;
  uint32_t counted_ = 0;
  uint64_t trailing_ = 0;
  uint64_t limit_ = 0;
};

// A stream copied into a file of the process's own, once: the plug-in reads its file from several
// places, and a pipe can be read only once.
struct Spool {
  std::unique_ptr<ZEVAPlatform::ScratchFile> file;
  std::string path;
  std::string error;
};

// Copies what read gives (the count, 0 at the end, -1 with errno) into a new spool; describe names
// the stream in a message ("standard input", or "it" for a path that is named already).
Spool CopyStream(const std::function<long long(char*, size_t)>& read, const std::string& describe) {
  Spool spool;
  spool.file = std::make_unique<ZEVAPlatform::ScratchFile>("zevastl-stdin");
  if (spool.file->Path().empty()) {
    spool.error = "cannot make a temporary file for " + describe + " in " + spool.file->Folder() + ": " +
                  std::strerror(spool.file->Error());
    return spool;
  }
  StreamHead head;
  std::vector<char> block(1 << 20);
  for (;;) {
    const long long got = read(block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      spool.error = "cannot read " + describe + ": " + std::strerror(errno);
      return spool;
    }
    const bool more = head.Take(block.data(), static_cast<size_t>(got));
    if (!more) {
      // Only a binary file can be what came, and more follows its records than the read would
      // pass over with a warning: the rest could fill the disk, and would not be read anyway.
      spool.error = "is not an STL file: more than " + std::to_string(head.Trailing()) + " bytes follow the " +
                    std::to_string(head.Count()) + " facets its header announces (read no further)";
      return spool;
    }
    if (!spool.file->Append(block.data(), static_cast<size_t>(got))) {
      spool.error = "cannot keep " + describe + " in " + spool.file->Folder() + ": " + std::strerror(errno);
      return spool;
    }
  }
  spool.path = spool.file->Path();
  return spool;
}

// The spools of the process, by what they were copied from ("-" for standard input); they stay
// until the process exits, so that a stream named twice is read once.
const Spool& SpoolOf(const std::string& key, const std::function<Spool()>& copy) {
  static std::mutex mutex;
  static std::map<std::string, Spool> spools;
  std::lock_guard lock(mutex);
  auto found = spools.find(key);
  if (found == spools.end()) found = spools.emplace(key, copy()).first;
  return found->second;
}

// A path that is neither a regular file nor a folder (a FIFO as from <(...), a device): read as
// standard input is read, from wherever it stands.
const Spool& StreamAt(const std::string& path) {
  return SpoolOf("path:" + path, [&] {
    Spool failed;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) {
      failed.error = std::strerror(errno);
      return failed;
    }
    Spool spool = CopyStream(
        [stream](char* data, size_t size) -> long long {
          const size_t got = std::fread(data, 1, size, stream);
          if (got == 0 && std::ferror(stream)) return -1;
          return static_cast<long long>(got);
        },
        "it");
    std::fclose(stream);
    return spool;
  });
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
    // The files found and the folders below that could not be read, each in its place by path.
    std::vector<Input> found;
    // Links to folders are not followed, so a link back up cannot make the walk endless.
    fs::recursive_directory_iterator walk(fs::path(operand), error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      const fs::directory_entry& entry = *walk;
      std::error_code kind;
      if (entry.is_directory(kind) && !entry.is_symlink(kind)) {
        // A folder that cannot be opened is named, and the walk goes on past it.
        std::error_code opened;
        fs::directory_iterator probe(entry.path(), opened);
        if (opened) {
          found.push_back({entry.path().string(), FolderError(opened)});
          walk.disable_recursion_pending();
        }
        continue;
      }
      if (EndsWithStl(entry.path().filename().string()) && entry.is_regular_file(kind))
        found.push_back({entry.path().string(), {}});
    }
    if (error) {
      inputs.push_back({operand, FolderError(error)});
      continue;
    }
    if (found.empty()) {
      inputs.push_back({operand, "is a folder without STL files"});
      continue;
    }
    std::sort(found.begin(), found.end(), [](const Input& a, const Input& b) { return a.path < b.path; });
    for (Input& input : found) inputs.push_back(std::move(input));
  }
  return inputs;
}

std::string StandardInputPath(std::string& error) {
  const Spool& spool = SpoolOf("-", [] {
    Spool spool;
    std::string regular;
    if (!ZEVAPlatform::ExamineStandardInput(regular)) {
      spool.error = std::string("cannot examine standard input: ") + std::strerror(errno);
      return spool;
    }
    if (!regular.empty()) {
      spool.path = regular;
      return spool;
    }
    return CopyStream([](char* data, size_t size) { return ZEVAPlatform::ReadStandardInput(data, size); },
                      "standard input");
  });
  error = spool.error;
  return spool.path;
}

std::string InputFile(const std::string& path, std::string& why) {
  std::string file = path;
  if (path == "-") {
    file = StandardInputPath(why);
    if (file.empty()) return file;
  }
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) {
    why = std::strerror(errno);
    return {};
  }
  if (S_ISDIR(info.st_mode)) {
    why = "is a folder";
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    const Spool& spool = StreamAt(file);
    if (!spool.error.empty()) {
      why = spool.error;
      return {};
    }
    file = spool.path;
    if (::stat(file.c_str(), &info) != 0) {
      why = std::strerror(errno);
      return {};
    }
  }
  if (info.st_size == 0) {
    why = "is empty";
    return {};
  }
  // The plug-in would only say that the read failed: the system's reason is the one to give.
  std::FILE* opened = std::fopen(file.c_str(), "rb");
  if (!opened) {
    why = std::strerror(errno);
    return {};
  }
  std::fclose(opened);
  return file;
}

uint64_t FileBytes(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

}  // namespace zevastl
