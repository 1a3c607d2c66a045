// Saves that fail part way, end to end through the document: the result and its event, an
// existing file at the target left exactly as it was (also one written in place), and no
// temporary file or backup left behind; full file systems and file-size limits among the causes.
#include "ReliabilitySupport.h"

#include "ZEVAFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace reliabilitytest;
using zevahost::EventCapture;
using zevatest::TempDir;

constexpr char kOriginal[] = "an earlier file that must survive\n";
constexpr uint64_t kBlock = uint64_t{1} << 20;  // the size in which the buffers write
constexpr uint32_t kManyFacets = 30000;         // spans more than one block in both forms
constexpr uint32_t kFewFacets = 10;             // goes out in the final flush alone

enum class Source { Facets, Buffer };

struct SaveJob {
  ZEVASTLFileFormat mode;
  Source source;
  uint32_t facets;
};

// Runs one save of the job to path and describes its result and events, and with withErrno the
// errno its file kept.
std::string Save(const SaveJob& job, const std::string& path, bool withErrno = false) {
  EventCapture events;
  STLDocument document = NewWriteDocument(path, job.mode);
  if (job.source == Source::Facets) AddFacets(*document, 1, job.facets, false);
  else document->SetFacetBuffer(MakeRecords(1, job.facets), uint64_t{job.facets} * 50, job.facets);
  const uint32_t result = document->DoSave().Code();
  std::string described = Describe(result, events.Events());
  if (withErrno) {
    const ZEVAFileHandle file = document->GetFileHandle();
    described += "errno=" + std::to_string(file.IsValid() ? file->GetError() : -1) + "\n";
  }
  return described;
}

std::string Failed(int error) {
  return Describe(kFailure, {{ZEVAEventKind::Error, kUnableToWrite}}) + "errno=" + std::to_string(error) + "\n";
}
const std::string kSavedWithoutError = Describe(0, {}) + "errno=0\n";

// A file with two names, old.stl and target.stl, which a save to target.stl must write in place.
struct TwoNames {
  explicit TwoNames(const TempDir& dir, size_t oldSize) : target(dir.File("target.stl")), old(OldContent(oldSize)) {
    std::filesystem::create_hard_link(dir.Write("old.stl", std::string_view(old)), target);
  }
  // What a save that failed must leave: the old content under both names, nothing beside them.
  void ExpectUntouched(const TempDir& dir) const {
    // Compared, not printed: the contents are megabytes long.
    const std::string now = zevatest::ReadFileText(target);
    EXPECT_TRUE(now == old) << "the target is now " << now.size() << " bytes, not its old " << old.size();
    EXPECT_TRUE(zevatest::ReadFileText(dir.File("old.stl")) == now) << "the two names differ";
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"old.stl", "target.stl"}));
  }
  std::string target;
  std::string old;
};

// The binary save of this many facets is this many bytes.
constexpr uint64_t BinarySize(uint32_t facets) { return 84 + uint64_t{50} * facets; }

// The same save in a child whose files may not grow beyond limit bytes; a write past it fails
// with EFBIG (SIGXFSZ is ignored), as on a full disk.
std::string SaveUnderLimit(const SaveJob& job, const std::string& path, uint64_t limit) {
  return RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit bound{};
    ::getrlimit(RLIMIT_FSIZE, &bound);
    bound.rlim_cur = static_cast<rlim_t>(limit);
    if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) return std::string("setrlimit failed");
    return Save(job, path);
  });
}

class FailedSaveTest : public ::testing::Test {
 protected:
  void SetUp() override { SetOptions(false); }  // so that a text save fires no warning
  void TearDown() override { SetOptions(true); }
};

TEST_F(FailedSaveTest, WriteFailingAnywhereLeavesTheTargetAndNoTemporaryFile) {
  struct Job {
    const char* name;
    SaveJob job;
  };
  const Job jobs[] = {
      {"binary from facets", {ZEVASTLFileFormatBinary, Source::Facets, kManyFacets}},
      {"binary from a buffer", {ZEVASTLFileFormatBinary, Source::Buffer, kManyFacets}},
      {"text from facets", {ZEVASTLFileFormatText, Source::Facets, kManyFacets}},
      {"text from a buffer", {ZEVASTLFileFormatText, Source::Buffer, kManyFacets}},
      {"binary, small", {ZEVASTLFileFormatBinary, Source::Facets, kFewFacets}},
      {"text, small", {ZEVASTLFileFormatText, Source::Facets, kFewFacets}},
  };
  // Where the limit falls, given the full size of the file the job writes.
  struct Limit {
    const char* name;
    uint64_t (*at)(uint64_t size);
  };
  const Limit limits[] = {
      {"nothing may be written", [](uint64_t) { return uint64_t{0}; }},
      {"at byte 40 (in the binary header, past the text solid line)", [](uint64_t) { return uint64_t{40}; }},
      {"inside the first records", [](uint64_t size) { return std::min<uint64_t>(size - 1, 84 + 50 * 7 + 17); }},
      {"at the end of the first block", [](uint64_t size) { return std::min<uint64_t>(size - 1, kBlock); }},
      {"inside a later block", [](uint64_t size) { return std::min<uint64_t>(size - 1, kBlock + 4321); }},
      {"the last byte", [](uint64_t size) { return size - 1; }},
  };
  const std::string failed = Describe(kFailure, {{ZEVAEventKind::Error, kUnableToWrite}});

  for (const Job& job : jobs) {
    SCOPED_TRACE(job.name);
    TempDir reference;
    const std::string referencePath = reference.File("reference.stl");
    ASSERT_EQ(Save(job.job, referencePath), Describe(0, {}));
    const std::string expected = zevatest::ReadFileText(referencePath);
    ASSERT_GT(expected.size(), 100u);

    for (const Limit& limit : limits) {
      for (const bool existing : {true, false}) {
        SCOPED_TRACE(std::string(limit.name) + (existing ? ", over an existing file" : ", new file"));
        TempDir dir;
        const std::string target = existing ? dir.Write("part.stl", std::string_view(kOriginal)) : dir.File("part.stl");
        EXPECT_EQ(SaveUnderLimit(job.job, target, limit.at(expected.size())), failed);
        if (existing) {
          EXPECT_EQ(zevatest::ReadFileText(target), kOriginal);
          EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"part.stl"});
        } else {
          EXPECT_TRUE(FolderEntries(dir.Path()).empty());
        }
      }
    }

    // A limit of exactly the file's size is no failure: the same child saves, and replaces.
    TempDir dir;
    const std::string target = dir.Write("part.stl", std::string_view(kOriginal));
    EXPECT_EQ(SaveUnderLimit(job.job, target, expected.size()), Describe(0, {}));
    EXPECT_EQ(zevatest::ReadFileText(target), expected);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"part.stl"});
  }
}

TEST_F(FailedSaveTest, FullDeviceFailsTheSaveAndLeavesALinkToItAlone) {
  TempDir dir;
  const std::string link = dir.File("full.stl");
  std::filesystem::create_symlink("/dev/full", link);
  const SaveJob jobs[] = {
      {ZEVASTLFileFormatBinary, Source::Facets, kFewFacets},
      {ZEVASTLFileFormatBinary, Source::Buffer, kManyFacets},
      {ZEVASTLFileFormatText, Source::Facets, kManyFacets},
      {ZEVASTLFileFormatText, Source::Buffer, kFewFacets},
  };
  for (const std::string& target : {std::string("/dev/full"), link}) {
    for (const SaveJob& job : jobs) {
      SCOPED_TRACE(target + (job.mode == ZEVASTLFileFormatText ? ", text" : ", binary") +
                   (job.source == Source::Buffer ? " from a buffer, " : " from facets, ") + std::to_string(job.facets));
      EXPECT_EQ(Save(job, target), Describe(kFailure, {{ZEVAEventKind::Error, kUnableToWrite}}));
      EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"full.stl"});
      EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
  }
}

// A file written in place (here: one with two names) gets the new content only once all of it
// was written to a temporary file and the copy was seen to fit: a save that fails anywhere leaves
// the old content under every name, and no temporary file or backup. Such a save once left the
// target cut to what the failed write had reached.
TEST_F(FailedSaveTest, AFileWrittenInPlaceKeepsItsContentWhenTheSaveFails) {
  const SaveJob job{ZEVASTLFileFormatBinary, Source::Buffer, kManyFacets};
  const uint64_t size = BinarySize(kManyFacets);
  struct Case {
    const char* name;
    size_t oldSize;
    uint64_t limit;
    bool ignoreSignal;  // SIGXFSZ ignored, as the tool does; otherwise a write past the limit ends the process
    std::string expected;
  };
  const Case cases[] = {
      {"limit at byte 100 KB, as under ulimit -f", 4000, 100 * 1024, true, Failed(EFBIG)},
      {"limit inside a later block", 4000, kBlock + 4321, true, Failed(EFBIG)},
      {"limit at the last byte", 4000, size - 1, true, Failed(EFBIG)},
      // The old content's backup could not be made under the limit: the copy never starts, and
      // no signal comes, since the limit is looked at first.
      {"limit of the new size, old content longer, SIGXFSZ not ignored", size + 1000, size, false, Failed(EFBIG)},
      {"limit of the old content's size", size + 1000, size + 1000, false, kSavedWithoutError},
      {"limit of the new size, old content shorter", 4000, size, false, kSavedWithoutError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const TwoNames names(dir, c.oldSize);
    const std::string result = RunInChild([&] {
      std::signal(SIGXFSZ, c.ignoreSignal ? SIG_IGN : SIG_DFL);
      rlimit bound{};
      ::getrlimit(RLIMIT_FSIZE, &bound);
      bound.rlim_cur = static_cast<rlim_t>(c.limit);
      if (::setrlimit(RLIMIT_FSIZE, &bound) != 0) return std::string("setrlimit failed");
      return Save(job, names.target, true);
    });
    EXPECT_EQ(result, c.expected);
    if (c.expected != kSavedWithoutError) {
      names.ExpectUntouched(dir);
      continue;
    }
    TempDir reference;
    ASSERT_EQ(Save(job, reference.File("new.stl")), Describe(0, {}));
    EXPECT_TRUE(zevatest::ReadFileText(names.target) == zevatest::ReadFileText(reference.File("new.stl")));
    EXPECT_TRUE(zevatest::ReadFileText(dir.File("old.stl")) == zevatest::ReadFileText(names.target));
    EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"old.stl", "target.stl"}));
  }
}

// A write that fails in the copy itself (injected after each block in turn): the old content is
// put back from the backup, which then goes.
TEST_F(FailedSaveTest, ACopyInPlaceThatFailsPutsTheOldContentBack) {
  const SaveJob job{ZEVASTLFileFormatBinary, Source::Buffer, 3 * kManyFacets};  // 4.5 MB, five blocks
  static std::atomic<uint64_t> failAt{0};
  for (const uint64_t at : {uint64_t{1}, kBlock, 3 * kBlock, BinarySize(3 * kManyFacets)}) {
    for (const size_t oldSize : {size_t{4000}, size_t{6} << 20}) {
      SCOPED_TRACE("failing once " + std::to_string(at) + " bytes are copied, over " + std::to_string(oldSize) +
                   " bytes");
      TempDir dir;
      const TwoNames names(dir, oldSize);
      failAt = at;
      ZEVAFile::SetInPlaceCopyHook([](uint64_t copied) { return copied >= failAt.load() ? EIO : 0; });
      const std::string result = Save(job, names.target, true);
      ZEVAFile::SetInPlaceCopyHook(nullptr);
      EXPECT_EQ(result, Failed(EIO));
      names.ExpectUntouched(dir);
    }
  }
}

// A full file system, in a 1 MiB tmpfs mounted in a child's own mount namespace: the save fails
// with the system's reason (ENOSPC), wherever room ran out, and the target keeps its content.
TEST_F(FailedSaveTest, AFullFileSystemFailsTheSaveWithItsReasonAndKeepsTheTarget) {
  struct Case {
    const char* name;
    bool inPlace;
    size_t oldSize;
    uint32_t facets;
    bool fits;
  };
  // In place, the file system must hold the target, the temporary file, the backup and the
  // target's growth at once.
  const Case cases[] = {
      {"a replaced file, the new content larger than the file system", false, 4000, kManyFacets, false},
      {"in place, the new content larger than the file system", true, 4000, kManyFacets, false},
      {"in place, no room for the backup", true, 400 * 1024, 10000, false},
      {"in place, no room for the target's growth", true, 100 * 1024, 10000, false},
      {"in place, room for all", true, 100 * 1024, 4000, true},
  };
  TempDir dir;
  const std::string mount = dir.File("small");
  std::filesystem::create_directory(mount);
  const std::string result = RunInChild([&] {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("skip: no mount namespace of its own: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=1m") != 0)
      return std::string("skip: no 1 MiB tmpfs may be mounted: ") + std::strerror(errno);
    std::string report;
    for (const Case& c : cases) {
      report += std::string(c.name) + ":\n";
      const std::string old = OldContent(c.oldSize);
      const std::string target = mount + "/target.stl";
      {
        std::FILE* f = std::fopen((mount + "/old.stl").c_str(), "wb");
        if (!f || std::fwrite(old.data(), 1, old.size(), f) != old.size() || std::fclose(f) != 0)
          return std::string("cannot write the old content");
      }
      if (c.inPlace) ::link((mount + "/old.stl").c_str(), target.c_str());
      else ::rename((mount + "/old.stl").c_str(), target.c_str());
      report += Save({ZEVASTLFileFormatBinary, Source::Buffer, c.facets}, target, true);
      const std::string now = zevatest::ReadFileText(target);
      report += now == old ? "old content\n" : now.size() == BinarySize(c.facets) ? "new content\n" : "broken\n";
      for (const std::string& name : FolderEntries(mount)) report += name + "\n";
      for (const std::string& name : FolderEntries(mount)) ::unlink((mount + "/" + name).c_str());
    }
    return report;
  });
  if (result.rfind("skip: ", 0) == 0) GTEST_SKIP() << result.substr(6);
  std::string expected;
  for (const Case& c : cases) {
    expected += std::string(c.name) + ":\n";
    expected += c.fits ? kSavedWithoutError + "new content\n" : Failed(ENOSPC) + "old content\n";
    expected += c.inPlace ? "old.stl\ntarget.stl\n" : "target.stl\n";
  }
  EXPECT_EQ(result, expected);
}

}  // namespace
