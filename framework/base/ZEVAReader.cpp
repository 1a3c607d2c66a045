// The framework reader: runs a format reader's header and data sections.
#include "ZEVAReader.h"

#include "ZEVASectionRun.h"

// Header and data sections go through one shared loop, differing only in the member pointer that
// fetches the next section. An invalid handle fails beforehand, because RunSections dereferences
// the format reader unchecked.
ZEVAReader::~ZEVAReader() = default;

ZEVAResult ZEVAReader::ReadHeaderSection() {
  if (!formatReader_.IsValid()) return ZEVAResultCode::Failure;
  return ZEVASectionRun::Guarded(
      [&] { return ZEVASectionRun::RunSections(formatReader_.Get(), &ZEVAFormatReader::GetNextHeaderSection); });
}

ZEVAResult ZEVAReader::ReadDataSection() {
  if (!formatReader_.IsValid()) return ZEVAResultCode::Failure;
  return ZEVASectionRun::Guarded(
      [&] { return ZEVASectionRun::RunSections(formatReader_.Get(), &ZEVAFormatReader::GetNextDataSection); });
}
