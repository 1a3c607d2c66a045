// Files whose counts or lines claim far more than they hold: each is read or refused at a memory
// cost bounded by what the file holds, measured in a child process.
#include "ReliabilitySupport.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <ostream>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZEVASTL_SANITIZED 1
#elif defined(__SANITIZE_THREAD__)
#define ZEVASTL_SANITIZED 1
#define ZEVASTL_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEVASTL_SANITIZED 1
#elif __has_feature(thread_sanitizer)
#define ZEVASTL_SANITIZED 1
#define ZEVASTL_THREAD_SANITIZED 1
#endif
#endif

namespace {

using namespace reliabilitytest;
using zevahost::EventCapture;
using zevatest::TempDir;

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM", "VmSize"); 0 when it cannot be read.
uint64_t StatusKiB(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  uint64_t value = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') value = std::strtoull(line + length + 1, nullptr, 10);
  std::fclose(status);
  return value;
}

bool ResetPeak() {
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (!clear) return false;
  const bool ok = std::fputs("5", clear) >= 0;
  return std::fclose(clear) == 0 && ok;
}

bool allocationFailed = false;
void OnAllocationFailure() {
  allocationFailed = true;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// What a read in a child delivered, and what it cost.
struct Measured {
  std::string outcome;
  uint64_t peakGrowth = 0;        // of resident memory, in bytes
  bool allocationFailed = false;  // some operator new found no memory
  bool limited = false;           // the address space was limited
};

// Runs read in a child. In a plain build the child's address space may grow by at most
// spaceBound beyond what it had. Sanitizers reserve address space far beyond any bound, so there
// only the growth of resident memory, measured in every build, bounds the read.
Measured MeasureInChild([[maybe_unused]] uint64_t spaceBound, const std::function<std::string()>& read) {
  const std::string report = RunInChild([&] {
    bool limited = false;
#ifndef ZEVASTL_SANITIZED
    rlimit space{};
    ::getrlimit(RLIMIT_AS, &space);
    space.rlim_cur = static_cast<rlim_t>(StatusKiB("VmSize") * 1024 + spaceBound);
    limited = ::setrlimit(RLIMIT_AS, &space) == 0;
#endif
    std::set_new_handler(&OnAllocationFailure);
    const uint64_t before = StatusKiB("VmRSS");
    if (!ResetPeak()) return std::string("cannot reset the peak");
    const std::string outcome = read();
    const uint64_t peak = StatusKiB("VmHWM");
    return std::to_string(peak > before ? (peak - before) * 1024 : 0) + " " + (allocationFailed ? "1" : "0") + " " +
           (limited ? "1" : "0") + "\n" + outcome;
  });
  Measured measured;
  unsigned long long growth = 0;
  int failed = 0, limited = 0;
  const size_t end = report.find('\n');
  if (end == std::string::npos || std::sscanf(report.c_str(), "%llu %d %d", &growth, &failed, &limited) != 3) {
    measured.outcome = report;
    return measured;
  }
  measured.peakGrowth = growth;
  measured.allocationFailed = failed != 0;
  measured.limited = limited != 0;
  measured.outcome = report.substr(end + 1);
  return measured;
}

// What a read delivered and the events it fired, as text to compare.
std::string ReadBodies(const std::string& path) {
  EventCapture events;
  STLDocument document = NewReadDocument(path);
  size_t facets = 0;
  for (const ZEVASTLDatBody* body : document->GetAllSolidBodies()) facets += body->GetFacetCount();
  return "bodies with " + std::to_string(facets) + " facets\n" + DescribeEvents(events.Events());
}

std::string ReadBuffer(const std::string& path) {
  EventCapture events;
  STLDocument document = NewReadDocument(path);
  const uint8_t* data = nullptr;
  uint64_t size = 0, count = 0;
  const uint32_t result = document->GetFacetBuffer(data, size, count).Code();
  return "buffer of " + std::to_string(count) + " records\n" + Describe(result, events.Events());
}

// Writes head, count copies of piece and tail, in large writes.
void WriteRepeated(const std::string& path, const std::string& head, const std::string& piece, uint64_t count,
                   const std::string& tail = {}) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << head;
  const uint64_t perChunk = std::max<uint64_t>(1, kMiB / piece.size());
  std::string chunk;
  for (uint64_t i = 0; i < perChunk; ++i) chunk += piece;
  uint64_t left = count;
  for (; left >= perChunk; left -= perChunk) out << chunk;
  for (; left > 0; --left) out << piece;
  out << tail;
}

std::string BinaryHead(uint32_t count) {
  std::string head(80, ' ');
  for (int i = 0; i < 4; ++i) head += static_cast<char>((count >> (8 * i)) & 0xFF);
  return head;
}

constexpr uint64_t kLine = 100'000'000;  // the long line's length, in bytes
constexpr char kOneLineFacet[] = "facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1 0 endloop endfacet ";
constexpr uint64_t kOneLineFacets = kLine / (sizeof kOneLineFacet - 1);
// What a read may cost beyond what the process had: resident memory (every build) and address
// space (plain builds, enforced with RLIMIT_AS).
struct Bound {
  uint64_t resident;
  uint64_t space;
};
// The buffers' blocks and whatever a read needs whatever the file's size.
constexpr uint64_t kFixed = 16 * kMiB;
constexpr Bound kConstant{kFixed, kFixed};
// Per facet: its object, its place in a body's list or its record, and their growth.
constexpr Bound PerFacet(uint64_t facets) { return {160 * facets + kFixed, 160 * facets + kFixed}; }
// Per byte of a line that is read whole: the line, and in bodies the solid's name made of it as
// text of 16-bit units and the copies that trim it.
constexpr Bound LineInBodies(uint64_t bytes) { return {8 * bytes + kFixed, 8 * bytes + kFixed}; }
constexpr Bound LineInBuffer(uint64_t bytes) { return {2 * bytes + kFixed, 3 * bytes + kFixed}; }

const std::string kIncompleteEvent = "warning: Incomplete facet in text data at line 2; facets before it are kept.\n";
// A token shows only its start.
const std::string kEndlessNumber = "warning: Line 2, column 14: \"" + std::string(32, '1') + "...\" is not a number.\n";
// A count beyond the file, named with the room the 184-byte file has; the two records there are
// read.
std::string ShortOfCount(uint32_t count) {
  return "warning: The header announces " + std::to_string(count) + " facets, but the file holds room for 2.\n";
}

struct Case {
  const char* name;  // for the test's name
  void (*make)(const std::string& path);
  std::string bodies;  // ReadBodies' outcome
  std::string buffer;  // ReadBuffer's outcome
  Bound bodiesBound;
  Bound bufferBound;
};

// Names the case in test listings, which would otherwise show its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// AddressSanitizer adds red zones, shadow memory and a quarantine of freed blocks to every
// allocation.
#ifdef ZEVASTL_SANITIZED
constexpr uint64_t kSanitizerFactor = 2;
#else
constexpr uint64_t kSanitizerFactor = 1;
#endif

class BoundedMemoryTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
#ifdef ZEVASTL_THREAD_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer keeps several times each allocation in shadow memory; the ASan and plain builds "
                    "measure memory";
#endif
    SetOptions(true);
  }
};

TEST_P(BoundedMemoryTest, ReadOrRefusedWithinTheBound) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("hostile.stl");
  c.make(path);
  struct Read {
    const char* name;
    std::string (*read)(const std::string&);
    const std::string& expected;
    Bound bound;
  };
  for (const Read& read : {Read{"bodies", &ReadBodies, c.bodies, c.bodiesBound},
                           Read{"buffer", &ReadBuffer, c.buffer, c.bufferBound}}) {
    SCOPED_TRACE(read.name);
    const Measured measured = MeasureInChild(read.bound.space, [&] { return read.read(path); });
    EXPECT_EQ(measured.outcome, read.expected);
    EXPECT_FALSE(measured.allocationFailed);
    EXPECT_LE(measured.peakGrowth, read.bound.resident * kSanitizerFactor);
#ifndef ZEVASTL_SANITIZED
    EXPECT_TRUE(measured.limited);
#endif
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostileFiles, BoundedMemoryTest,
    ::testing::Values(
        Case{"BinaryCountOfFourBillionIn184Bytes",
             [](const std::string& path) { WriteRepeated(path, BinaryHead(4'000'000'000u), std::string(50, '\1'), 2); },
             "bodies with 2 facets\n" + ShortOfCount(4'000'000'000u),
             "buffer of 2 records\nresult=0x0\n" + ShortOfCount(4'000'000'000u), kConstant, kConstant},
        Case{"BinaryCountOfTwoBillionIn184Bytes",
             [](const std::string& path) { WriteRepeated(path, BinaryHead(2'000'000'000u), std::string(50, '\1'), 2); },
             "bodies with 2 facets\n" + ShortOfCount(2'000'000'000u),
             "buffer of 2 records\nresult=0x0\n" + ShortOfCount(2'000'000'000u), kConstant, kConstant},
        Case{"SolidLineOf100MBWithoutLineEnd", [](const std::string& path) { WriteRepeated(path, "solid ", "n", kLine); },
             "bodies with 0 facets\n", "buffer of 0 records\nresult=0x0\n", LineInBodies(kLine),
             LineInBuffer(kLine)},
        Case{"NumberOf100MBWithoutLineEnd",
             [](const std::string& path) { WriteRepeated(path, "solid x\nfacet normal ", "1", kLine); },
             "bodies with 0 facets\n" + kEndlessNumber + kIncompleteEvent,
             "buffer of 0 records\nresult=0x0\n" + kEndlessNumber + kIncompleteEvent,
             kConstant, kConstant},
        Case{"BlanksOf100MBWithoutLineEnd",
             [](const std::string& path) { WriteRepeated(path, "solid x\n", " \t", kLine / 2); },
             "bodies with 0 facets\n", "buffer of 0 records\nresult=0x0\n", kConstant, kConstant},
        Case{"FacetsOf100MBOnOneLine",
             [](const std::string& path) {
               WriteRepeated(path, "solid x\n", kOneLineFacet, kOneLineFacets, "endsolid x");
             },
             "bodies with " + std::to_string(kOneLineFacets) + " facets\n",
             "buffer of " + std::to_string(kOneLineFacets) + " records\nresult=0x0\n", PerFacet(kOneLineFacets),
             PerFacet(kOneLineFacets)},
        Case{"OneMillionEmptySolids",
             [](const std::string& path) { WriteRepeated(path, "", "solid s\nendsolid s\n", 1'000'000); },
             "bodies with 0 facets\n", "buffer of 0 records\nresult=0x0\n", kConstant, kConstant}),
    zevatest::CaseName());

}  // namespace
