// The framework writer: runs a format writer's header and data sections.
#include "ZEVAWriter.h"

#include "ZEVASectionRun.h"

// Both calls fail on an unset format writer, then let ZEVASectionRun run its sections under a
// guard; only the member function passed along tells a header run from a data run.
ZEVAWriter::~ZEVAWriter() = default;

ZEVAResult ZEVAWriter::WriteHeaderSection() {
  if (!formatWriter_.IsValid()) return ZEVAResultCode::Failure;
  return ZEVASectionRun::Guarded(
      [&] { return ZEVASectionRun::RunSections(formatWriter_.Get(), &ZEVAFormatWriter::GetNextHeaderSection); });
}

ZEVAResult ZEVAWriter::WriteDataSection() {
  if (!formatWriter_.IsValid()) return ZEVAResultCode::Failure;
  return ZEVASectionRun::Guarded(
      [&] { return ZEVASectionRun::RunSections(formatWriter_.Get(), &ZEVAFormatWriter::GetNextDataSection); });
}
