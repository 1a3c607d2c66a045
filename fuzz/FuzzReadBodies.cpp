// Fuzz target: a reading document turns arbitrary bytes into solid bodies of facets.
#include "FuzzSupport.h"

using namespace zevafuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  Workspace& workspace = Workspace::Get();
  const Options options = ApplyOptions(data[0]);
  const std::string path = workspace.Write("input.stl", data + 1, size - 1);

  DocumentPtr document = OpenRead(path);
  const std::vector<Facet> facets = Flatten(document->GetAllSolidBodies());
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
  return 0;
}
