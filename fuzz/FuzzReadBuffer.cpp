// Fuzz target: a reading document turns arbitrary bytes into one buffer of 50-byte records; what
// passes the stringent check must read the same without it.
#include "FuzzSupport.h"

#include <algorithm>

using namespace zevafuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxInput) return 0;
  Workspace& workspace = Workspace::Get();
  const Options options = ApplyOptions(data[0]);
  const std::string path = workspace.Write("input.stl", data + 1, size - 1);

  Document document = OpenRead(path);
  const uint8_t* records = nullptr;
  uint64_t bytes = 0;
  uint64_t count = 0;
  if (document->GetFacetBuffer(records, bytes, count) != 0) {
    Check(records == nullptr && bytes == 0 && count == 0, "a failed buffer read handed something out");
    return 0;
  }
  Check(bytes == count * ZEVASTLFormat::kRecordSize, "buffer size is not 50 bytes a record");
  Check(count == 0 || records != nullptr, "records counted but no data");
  // Every byte handed out must be readable; the sanitizer sees each load.
  uint32_t attributes = 0;
  for (uint64_t i = 0; i < count; ++i)
    attributes |= ZEVASTLFormat::LoadRecord(records + i * ZEVASTLFormat::kRecordSize).attribute;
  if (document->GetFileFormat() == ZEVASTLFileFormatText) Check(attributes == 0, "an attribute word from text");
  document->PopulateEntities();
  if (!options.translate) Check(!document->AtLeastOneFacetHasDifferentColor(), "colour flag without translation");

  // The stringent check only refuses: a file that passes it reads the same without it.
  if (options.stringent) {
    ZEVASTLOptionDoc::_stringentFormatCheck.store(false);
    Document lenient = OpenRead(path);
    const uint8_t* lenientRecords = nullptr;
    uint64_t lenientBytes = 0;
    uint64_t lenientCount = 0;
    Check(lenient->GetFacetBuffer(lenientRecords, lenientBytes, lenientCount) == 0, "read only under the stringent check");
    Check(lenientCount == count && std::equal(records, records + bytes, lenientRecords),
          "the stringent check changed what was read");
  }
  return 0;
}
