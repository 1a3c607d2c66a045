// Fuzz target: the repair of arbitrary records (any floats) and of meshes on a small grid of
// vertices, where shared edges, holes, flipped facets, duplicates and near vertices come up, under
// steps, tolerance and smallest part the input chooses. The output keeps the promises of the steps
// that ran (no degenerate, non-finite or duplicate facet, every normal its facet's, every shared
// edge agreeing where no part was found that cannot agree), its counts add up, added facets have
// the no-colour word, repairing the output again changes nothing, and a repair whose keyed tables
// all give way to sorting gives the same output.
#include "RepairMesh.h"
#include "ZEVASTLFormat.h"
#include "ZevastlAnalysis.h"
#include "ZevastlRepair.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

namespace analysis = zevastl::analysis;
namespace editing = zevastl::editing;

constexpr size_t kMaxInput = size_t{1} << 16;
constexpr size_t kRecord = ZEVASTLFormat::kRecordSize;
constexpr uint16_t kAdded = 0x8000;

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// A grid mesh: three bytes a facet, one a vertex. A vertex byte's low six bits pick a point of a
// 4 x 4 x 4 grid; its top two bits keep it (0), make x -0 where it is 0 (the same vertex), move it
// by 1e-3 (a vertex a tolerance merges) or make z infinite.
std::vector<uint8_t> GridRecords(const uint8_t* data, size_t size) {
  const size_t facets = size / 3;
  std::vector<uint8_t> records(facets * kRecord, 0);
  for (size_t f = 0; f < facets; ++f) {
    ZEVASTLFormat::Record r{};
    for (int k = 0; k < 3; ++k) {
      const uint8_t v = data[3 * f + k];
      std::array<float, 3> p = {float(v & 3), float((v >> 2) & 3), float((v >> 4) & 3)};
      switch (v >> 6) {
        case 1: p[0] = -p[0]; break;
        case 2: p[1] += 1e-3f; break;
        case 3: p[2] = std::bit_cast<float>(0x7F800000u); break;
        default: break;
      }
      for (int c = 0; c < 3; ++c) r.values[3 + 3 * k + c] = p[c];
    }
    r.attribute = static_cast<uint16_t>(f);
    ZEVASTLFormat::StoreRecord(records.data() + f * kRecord, r);
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > kMaxInput) return 0;
  // Byte 0: the steps (a bit each, from merge), with bit 7 choosing the grid; byte 1: the
  // tolerance (none, 2e-3 or 0.6) and the smallest part (0 to 7 facets).
  const uint8_t steps = data[0], knobs = data[1];
  const bool grid = steps & 0x80;
  std::vector<uint8_t> records;
  if (grid) {
    records = GridRecords(data + 2, size - 2);
  } else {
    records.assign(data + 2, data + 2 + (size - 2) / kRecord * kRecord);
  }
  const uint64_t count = records.size() / kRecord;

  editing::RepairOptions options;
  for (size_t k = 0; k < editing::kSteps; ++k) options.steps[k] = (steps >> k) & 1;
  const double tolerances[4] = {0.0, 0.0, 2e-3, 0.6};
  options.tolerance = tolerances[knobs & 3];
  options.minPartFacets = (knobs >> 2) & 7;
  options.addedAttribute = kAdded;
  std::vector<uint32_t> groups(count);
  for (uint64_t f = 0; f < count; ++f) groups[f] = static_cast<uint32_t>(f % 3);

  const editing::RepairResult result = editing::Repair(records.data(), count, groups.data(), options);
  const editing::RepairReport& r = result.report;
  Check(r.facetsIn == count, "facets in are the records");
  Check(result.records.size() == r.facetsOut * kRecord, "the output holds its facets");
  Check(result.groups.size() == r.facetsOut, "every output facet has a group");
  Check(r.facetsOut + r.degenerateRemoved + r.duplicatesRemoved + r.unconnectedRemoved == count + r.facetsAdded,
        "facets out are those in, less the removed, and the added");
  Check(r.holesFanned <= r.holesFilled, "a fanned hole is a filled one");
  for (uint64_t f = 0; f < r.facetsOut; ++f) {
    const uint8_t* record = result.records.data() + f * kRecord;
    const uint16_t word = ZEVASTLFormat::LoadLE16(record + ZEVASTLFormat::kAttributeOffset);
    if (f >= r.facetsOut - r.facetsAdded) {
      Check(word == kAdded, "an added facet has the no-colour word");
    } else if (grid) {
      // The survivors in their order, each with its own word and group.
      Check(word < count && result.groups[f] == word % 3, "a facet keeps its word and its group");
      Check(f == 0 || word > ZEVASTLFormat::LoadLE16(record - kRecord + ZEVASTLFormat::kAttributeOffset),
            "the survivors keep their order");
    }
  }

  const analysis::CheckReport after = analysis::Check(result.records.data(), r.facetsOut);
  if (options.Runs(editing::Step::Degenerate))
    Check(after.degenerateFacets == 0, "no degenerate facet after the degenerate step");
  if (options.Runs(editing::Step::Degenerate) && options.Runs(editing::Step::Normals))
    Check(after.nonfiniteFacets == 0, "no non-finite facet after the degenerate and normals steps");
  if (options.Runs(editing::Step::Duplicates))
    Check(after.duplicateFacets == 0, "no duplicate facet after the duplicates step");
  if (options.Runs(editing::Step::Normals)) Check(after.flippedNormals == 0, "no flipped normal after normals");
  if (options.Runs(editing::Step::Orientation) && r.partsNonorientable == 0)
    Check(after.inconsistentEdges == 0, "shared edges agree after orientation");
  if (options.Runs(editing::Step::Unconnected) && options.Runs(editing::Step::Degenerate) && r.facetsOut > 0)
    Check(after.parts > 0, "what is left has parts");

  // The tables' way and the sorting way (that of inputs made to collide) agree.
  const editing::RepairResult sorted = editing::detail::RepairWithBudget(records.data(), count, groups.data(), options,
                                                                         analysis::detail::ProbeBudget{0, 0});
  Check(sorted.records == result.records, "the sorting way gives the same records");
  Check(sorted.groups == result.groups, "the sorting way gives the same groups");

  // Repairing the repair changes nothing.
  const editing::RepairResult again =
      editing::Repair(result.records.data(), r.facetsOut, result.groups.data(), options);
  Check(again.records == result.records, "a second repair changes no record");
  Check(again.groups == result.groups, "a second repair changes no group");
  return 0;
}
