// Saves that fail part way, end to end through the document: the result and its event, an
// existing file at the target left exactly as it was, and no temporary file left behind.
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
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

// Runs one save of the job to path and describes its result and events.
std::string Save(const SaveJob& job, const std::string& path) {
  EventCapture events;
  STLDocument document = NewWriteDocument(path, job.mode);
  if (job.source == Source::Facets) AddFacets(*document, 1, job.facets, false);
  else document->SetFacetBuffer(MakeRecords(1, job.facets), uint64_t{job.facets} * 50, job.facets);
  const uint32_t result = document->DoSave().Code();
  return Describe(result, events.Events());
}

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

}  // namespace
