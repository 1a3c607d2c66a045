// Fuzz target: a reading document turns arbitrary bytes into solid bodies of facets; a buffer read
// of the same file names the same solids, and its facets are found again by their lines.
#include "FuzzSupport.h"

using namespace zevafuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  Workspace& workspace = Workspace::Get();
  const Options options = ApplyOptions(data[0]);
  const std::string path = workspace.Write("input.stl", data + 1, size - 1);

  Document document = OpenRead(path);
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = document->GetAllSolidBodies();
  const std::vector<Facet> facets = Flatten(bodies);
  const bool complete = document->IsLastReadComplete();
  ZEVARGBColor defaultColor;
  document->GetDefaultColor(defaultColor);
  if (!options.translate) {
    // Without translation nothing of a colour may come out of any file.
    Check(document->GetColorFormat() == ZEVASTLColorFormatUndetermined, "a colour format without translation");
    Check(!defaultColor.IsValid(), "a default colour without translation");
    for (const Facet& facet : facets) Check(!facet.color.IsValid(), "a facet colour without translation");
  }
  if (document->GetFileFormat() == ZEVASTLFileFormatText)
    for (const Facet& facet : facets) Check(!facet.color.IsValid(), "a facet colour from a text file");

  if (bodies.IsEmpty() && !document->IsLastReadComplete()) return 0;
  const uint8_t* records = nullptr;
  uint64_t bytes = 0;
  uint64_t count = 0;
  Check(document->GetFacetBuffer(records, bytes, count) == 0, "a file read into bodies failed as a buffer");
  Check(document->IsLastReadComplete() == complete, "the two reads differ in what they dropped");
  const std::vector<ZEVASTLSolidRange>& solids = document->GetFacetBufferSolids();
  Check(solids.size() == bodies.Count(), "solid ranges and bodies differ in number");
  uint64_t first = 0;
  for (size_t i = 0; i < solids.size(); ++i) {
    Check(solids[i].first == first && solids[i].count == bodies[i]->GetFacetCount(), "a solid range is not its body");
    Check(solids[i].name == bodies[i]->GetSolidBodyName().ToUtf8(), "a solid range is named otherwise than its body");
    first += solids[i].count;
  }
  Check(first == count, "the solid ranges do not cover the records");
  if (document->GetFileFormat() == ZEVASTLFileFormatText && count > 0) {
    // The re-read finds every facet the read delivered, in file order.
    const uint64_t wanted[] = {count - 1, 0, count / 2};
    uint64_t lines[3] = {};
    Check(document->GetFacetLines(wanted, 3, lines) == 0, "a facet the read delivered was not found again");
    Check(lines[1] >= 1 && lines[1] <= lines[2] && lines[2] <= lines[0], "facet lines out of file order");
  }
  return 0;
}
