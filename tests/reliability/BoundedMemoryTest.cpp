// Files whose counts or lines claim far more than they hold: each is read or refused at a memory
// cost bounded by what the file holds, measured in a child process. Meshes made to collide in the
// examination's tables: each is examined at a cost in work, time and memory bounded by a multiple
// of what a random mesh of as many facets costs. Meshes made to be costly to draw: each is drawn at
// a cost in time and memory bounded by a multiple of what a random mesh of as many facets costs.
#include "ReliabilitySupport.h"

#include "AnalysisExamination.h"
#include "AnalysisVertexTable.h"
#include "CaseNames.h"
#include "Rasterizer.h"
#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <ostream>
#include <random>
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

// Meshes of kHostileFacets facets, each vertex of them distinct; hashed well, the tables see them
// as they see any random mesh, and a hash that can be solved for makes every probe of the vertex
// table walk one run of all the vertices so far: 30,000 such facets once took 20 s to check.
constexpr uint64_t kHostileFacets = 30'000;

// The facets of a soup of 3 * facets vertices, whose bit patterns next(x, y, z) gives in turn.
template <class Next>
std::vector<uint8_t> Soup(uint64_t facets, Next next) {
  std::vector<uint8_t> records(facets * ZEVASTLFormat::kRecordSize, 0);
  for (uint64_t corner = 0; corner < 3 * facets; ++corner) {
    uint32_t bits[3];
    next(bits);
    uint8_t* at = records.data() + (corner / 3) * ZEVASTLFormat::kRecordSize + 12 + 12 * (corner % 3);
    for (int k = 0; k < 3; ++k) ZEVASTLFormat::StoreLE32(at + 4 * k, bits[k]);
  }
  return records;
}

bool FiniteBits(uint32_t word) { return (word & 0x7F800000u) != 0x7F800000u && word != 0x80000000u; }

std::vector<uint8_t> RandomSoup(uint64_t facets) {
  std::mt19937 random(20);
  return Soup(facets, [&](uint32_t bits[3]) {
    for (int k = 0; k < 3; ++k) bits[k] = std::bit_cast<uint32_t>(static_cast<float>(random() % 2'000'001) - 1e6f);
  });
}

// Vertices whose words fold into one 64-bit value: ((x << 32) | y) ^ (z * G + C) is the same for
// every z when x and y are solved from it, whatever key mixes the fold afterwards.
std::vector<uint8_t> FoldedSoup(uint64_t facets) {
  constexpr uint64_t kFolded = 0x3F8000003F800000ull;
  uint32_t z = 0x3F800000u;
  return Soup(facets, [&](uint32_t bits[3]) {
    for (;; ++z) {
      const uint64_t front = kFolded ^ (uint64_t{z} * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull);
      const uint32_t x = static_cast<uint32_t>(front >> 32), y = static_cast<uint32_t>(front);
      if (!FiniteBits(x) || !FiniteBits(y)) continue;
      bits[0] = x;
      bits[1] = y;
      bits[2] = z++;
      return;
    }
  });
}

// Vertices that one who knows this process's key would pick: each lands in the first 64th of the
// vertex table, so that they all make one run there.
std::vector<uint8_t> KeyedSoup(uint64_t facets) {
  using namespace zevastl::analysis::detail;
  const uint64_t size = TableSize(3 * facets);
  const TableKey& key = ProcessTableKey();
  uint32_t next = 0;
  return Soup(facets, [&](uint32_t bits[3]) {
    for (;; ++next) {
      bits[0] = std::bit_cast<uint32_t>(static_cast<float>(next % 4096));
      bits[1] = std::bit_cast<uint32_t>(static_cast<float>(next / 4096));
      bits[2] = 0x3F800000u;
      if (SlotOf(VertexHash(key, bits), size) < size / 64) break;
    }
    ++next;
  });
}

// What examining a mesh cost: the steps its tables' probes took from slot to slot (Examine's and
// Check's), the time and the growth of resident memory of both in a child, and what they found.
struct ExaminationCost {
  uint64_t steps = 0;
  double seconds = 0;
  uint64_t peakGrowth = 0;
  std::string found;
};

uint64_t Steps(const zevastl::analysis::detail::Work& work) {
  return work.vertices.steps + work.edges.steps + work.facets.steps;
}

ExaminationCost CostOf(const std::vector<uint8_t>& records) {
  namespace analysis = zevastl::analysis;
  const uint64_t count = records.size() / ZEVASTLFormat::kRecordSize;
  ExaminationCost cost;
  analysis::detail::Work examined, checked;
  analysis::detail::ExamineWithBudget(records.data(), count, {}, {}, examined);
  analysis::detail::CheckWithBudget(records.data(), count, {}, {}, checked);
  cost.steps = Steps(examined) + Steps(checked);
  const Measured measured = MeasureInChild(160 * count + kFixed, [&] {
    const auto start = std::chrono::steady_clock::now();
    const analysis::Measures measures = analysis::Examine(records.data(), count);
    const analysis::CheckReport report = analysis::Check(records.data(), count);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return std::to_string(took.count()) + "\nclosed " + std::to_string(measures.closed) + " " +
           std::to_string(report.measures.closed) + ", boundary edges " + std::to_string(report.boundaryEdges) +
           ", parts " + std::to_string(report.parts) + ", duplicates " + std::to_string(report.duplicateFacets);
  });
  EXPECT_FALSE(measured.allocationFailed);
  const size_t end = measured.outcome.find('\n');
  cost.seconds = std::strtod(measured.outcome.c_str(), nullptr);
  cost.found = end == std::string::npos ? measured.outcome : measured.outcome.substr(end + 1);
  cost.peakGrowth = measured.peakGrowth;
  return cost;
}

struct HostileMesh {
  const char* name;  // for the test's name
  std::vector<uint8_t> (*make)(uint64_t facets);
  // The bound on the tables' work, as a multiple of a random mesh's: a hash that takes the whole
  // vertex under the key leaves a mesh made without the key as random as any; one made with it
  // costs at most the budget of 16 steps an entry, where a random mesh takes more than one, before
  // its table is sorted.
  uint64_t workFactor;
};

void PrintTo(const HostileMesh& c, std::ostream* out) { *out << c.name; }

class HostileMeshTest : public ::testing::TestWithParam<HostileMesh> {
 protected:
  void SetUp() override {
#ifdef ZEVASTL_THREAD_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer keeps several times each allocation in shadow memory; the ASan and plain builds "
                    "measure memory";
#endif
  }
};

// Time is bounded loosely (20 times the random mesh's and a second), so that a loaded machine
// cannot fail it while a quadratic cost, minutes, cannot pass; the work is bounded tightly.
TEST_P(HostileMeshTest, CostsAMultipleOfARandomMesh) {
  const HostileMesh& c = GetParam();
  const ExaminationCost random = CostOf(RandomSoup(kHostileFacets));
  const ExaminationCost hostile = CostOf(c.make(kHostileFacets));
  const std::string found = "closed 0 0, boundary edges " + std::to_string(3 * kHostileFacets) + ", parts " +
                            std::to_string(kHostileFacets) + ", duplicates 0";
  EXPECT_EQ(random.found, found);
  EXPECT_EQ(hostile.found, found);
  EXPECT_GT(random.steps, 0u);
  EXPECT_LE(hostile.steps, c.workFactor * random.steps);
  EXPECT_LE(hostile.seconds, 20 * random.seconds + 1.0);
  // Twice the random mesh's memory, and the working memory any examination may take.
  EXPECT_LE(hostile.peakGrowth, 2 * random.peakGrowth + 4 * kMiB * kSanitizerFactor);
}

INSTANTIATE_TEST_SUITE_P(CollidingVertices, HostileMeshTest,
                         ::testing::Values(HostileMesh{"VerticesOfOneFoldedValue", &FoldedSoup, 2},
                                           HostileMesh{"VerticesInOneRunOfTheKeysSlots", &KeyedSoup, 16}),
                         zevatest::CaseName());

// 200,000 facets, a 10 MB file: copies of one facet filling the image once took 432 MB and two
// minutes to draw at 2048 pixels a side, and passed 5.7 GB at 8192, for the tiles' lists grew with
// facets times tiles and every copy was drawn in every tile.
constexpr uint64_t kCostlyFacets = 200'000;

std::vector<uint8_t> FacetRecords(uint64_t facets, const std::function<void(uint64_t, float (&)[9])>& facet) {
  std::vector<uint8_t> records(facets * ZEVASTLFormat::kRecordSize, 0);
  for (uint64_t i = 0; i < facets; ++i) {
    float v[9];
    facet(i, v);
    uint8_t* at = records.data() + i * ZEVASTLFormat::kRecordSize + 12;
    for (int k = 0; k < 9; ++k) ZEVASTLFormat::StoreLE32(at + 4 * k, std::bit_cast<uint32_t>(v[k]));
  }
  return records;
}

// Facets a unit or two across, anywhere in a box of 100 units: a model as models come.
std::vector<uint8_t> RandomFacets(uint64_t facets) {
  std::mt19937 random(22);
  std::uniform_real_distribution<float> where(0, 100), near(-1, 1);
  return FacetRecords(facets, [&](uint64_t, float (&v)[9]) {
    const float centre[3] = {where(random), where(random), where(random)};
    for (int k = 0; k < 9; ++k) v[k] = centre[k % 3] + near(random);
  });
}

// One facet, the model's whole box, again and again.
std::vector<uint8_t> CopiesOfOneFacet(uint64_t facets) {
  return FacetRecords(facets, [](uint64_t, float (&v)[9]) {
    const float facet[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::copy(facet, facet + 9, v);
  });
}

struct DrawingCost {
  double seconds = 0;
  uint64_t peakGrowth = 0;
  std::string drawn;
};

DrawingCost DrawingCostOf(const std::vector<uint8_t>& records, uint32_t side) {
  zevastl::RenderMesh mesh;
  mesh.records = records.data();
  mesh.count = records.size() / ZEVASTLFormat::kRecordSize;
  zevastl::RenderSettings settings;
  settings.width = settings.height = side;
  settings.view = zevastl::RenderView::Top;
  // The image goes to a sink that keeps nothing, as the tool's PNG writer keeps nothing of it.
  const Measured measured = MeasureInChild(uint64_t{1} << 30, [&] {
    const auto start = std::chrono::steady_clock::now();
    const zevastl::RenderStats stats =
        zevastl::Rasterizer::Render(mesh, settings, [](uint32_t, uint32_t, const uint8_t*) { return true; });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return std::to_string(took.count()) + "\ndrawn " + std::to_string(stats.drawn) + ", skipped " +
           std::to_string(stats.skipped);
  });
  EXPECT_FALSE(measured.allocationFailed);
  DrawingCost cost;
  const size_t end = measured.outcome.find('\n');
  cost.seconds = std::strtod(measured.outcome.c_str(), nullptr);
  cost.drawn = end == std::string::npos ? measured.outcome : measured.outcome.substr(end + 1);
  cost.peakGrowth = measured.peakGrowth;
  return cost;
}

struct CostlyDrawing {
  const char* name;  // for the test's name
  std::vector<uint8_t> (*make)(uint64_t facets);
  uint32_t side;
};

void PrintTo(const CostlyDrawing& c, std::ostream* out) { *out << c.name; }

class CostlyDrawingTest : public ::testing::TestWithParam<CostlyDrawing> {
 protected:
  void SetUp() override {
#ifdef ZEVASTL_THREAD_SANITIZED
    GTEST_SKIP() << "ThreadSanitizer keeps several times each allocation in shadow memory; the ASan and plain builds "
                    "measure memory";
#endif
  }
};

// As for the tables: time bounded loosely (20 times the random mesh's and a second), memory
// tightly (twice the random mesh's and the few MB any drawing takes: the band of the image, the
// tiles' samples).
TEST_P(CostlyDrawingTest, CostsAMultipleOfARandomMesh) {
  const CostlyDrawing& c = GetParam();
  const DrawingCost random = DrawingCostOf(RandomFacets(kCostlyFacets), c.side);
  const DrawingCost costly = DrawingCostOf(c.make(kCostlyFacets), c.side);
  EXPECT_EQ(costly.drawn, "drawn " + std::to_string(kCostlyFacets) + ", skipped 0");
  EXPECT_NE(random.drawn.find(", skipped 0"), std::string::npos) << random.drawn;
  EXPECT_LE(costly.seconds, 20 * random.seconds + 1.0);
  EXPECT_LE(costly.peakGrowth, 2 * random.peakGrowth + 4 * kMiB * kSanitizerFactor);
}

INSTANTIATE_TEST_SUITE_P(
    CostlyMeshes, CostlyDrawingTest,
    ::testing::Values(CostlyDrawing{"CopiesOfOneFacetAt2048", &CopiesOfOneFacet, 2048},
                      CostlyDrawing{"CopiesOfOneFacetAt8192", &CopiesOfOneFacet, 8192}),
    zevatest::CaseName());

}  // namespace
