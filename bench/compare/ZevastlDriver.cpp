// The comparison's driver for this library: one operation through the document, as a host does
// it, timed and reported.
#include "BenchDocument.h"
#include "DriverReport.h"

#include "ZEVAFile.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLFmtRdr.h"
#include "ZEVASTLFormat.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zevabench::Document;
using zevacompare::Measurement;

int Usage() {
  std::fprintf(stderr,
               "usage: zevastl_compare_driver read-bodies|read-buffer INPUT\n"
               "       zevastl_compare_driver write-binary-facets|write-binary-buffer|write-text|write-text-float-buffer\n"
               "                              BINARY-INPUT OUTPUT [flush]\n"
               "       zevastl_compare_driver detect INPUT REPEAT\n");
  return 2;
}

int ReadBodies(const char* input) {
  // A host loads the plug-in once, before its first read.
  zevabench::LoadPlugin();
  Measurement m;
  m.Start();
  Document document = zevabench::NewReadDocument(input);
  const uint64_t facets = zevabench::CountFacets(document->GetAllSolidBodies());
  m.Stop();
  m.Print(facets);
  return facets ? 0 : 1;
}

int ReadBuffer(const char* input) {
  // A host loads the plug-in once, before its first read.
  zevabench::LoadPlugin();
  Measurement m;
  m.Start();
  Document document = zevabench::NewReadDocument(input);
  const uint8_t* data = nullptr;
  uint64_t size = 0, count = 0;
  const uint32_t result = document->GetFacetBuffer(data, size, count).Code();
  m.Stop();
  m.Print(result == 0 ? count : 0);
  return result == 0 && count ? 0 : 1;
}

// The records of a binary file, the input of every write.
bool LoadRecords(const char* input, std::vector<uint8_t>& records) {
  unsigned char* data = nullptr;
  uint64_t size = 0;
  const bool loaded = zevacompare::LoadFile(input, data, size);
  if (loaded && size >= ZEVASTLFormat::kDataOffset)
    records.assign(data + ZEVASTLFormat::kDataOffset,
                   data + ZEVASTLFormat::kDataOffset +
                       (size - ZEVASTLFormat::kDataOffset) / ZEVASTLFormat::kRecordSize * ZEVASTLFormat::kRecordSize);
  delete[] data;
  return loaded && !records.empty();
}

// The peers write without flushing to the disk, so a comparison with them does too; "flush" times
// the save as it is by default, durable once it returns.
int Write(const char* op, const char* input, const char* output, bool flush) {
  // write-text-float-buffer: a binary file's records written as text at float precision, the
  // way a conversion from binary to text goes.
  const bool floatText = std::strcmp(op, "write-text-float-buffer") == 0;
  const bool text = std::strcmp(op, "write-text") == 0 || floatText;
  const bool fromBuffer = std::strcmp(op, "write-binary-buffer") == 0 || floatText;
  std::vector<uint8_t> records;
  if (!LoadRecords(input, records)) return 1;
  const uint64_t count = records.size() / ZEVASTLFormat::kRecordSize;
  Document document = zevabench::NewWriteDocument(output, text, flush);
  if (floatText) document->SetTextPrecision(ZEVASTLTextPrecisionFloat);
  if (fromBuffer) {
    auto* data = new uint8_t[records.size()];
    std::memcpy(data, records.data(), records.size());
    document->SetFacetBuffer(data, records.size(), count);
  } else {
    ZEVADynamicArray<ZEVASTLDatFacet> facets = zevabench::MakeFacets(records);
    document->AddFacets(facets);
  }
  std::vector<uint8_t>().swap(records);
  Measurement m;
  m.Start();
  const uint32_t saved = document->DoSave().Code();
  m.Stop();
  m.Print(saved == 0 ? count : 0);
  return saved == 0 ? 0 : 1;
}

// One detection is a few microseconds, below what one process start can time: the time reported
// is that of one detection, averaged over repeat detections, each on a new file and reader.
int Detect(const char* input, long repeat) {
  zevabench::LoadPlugin();
  if (repeat < 1) repeat = 1;
  uint32_t result = 0;
  ZEVASTLFileFormat format = ZEVASTLFileFormatText;
  Measurement m;
  m.Start();
  for (long i = 0; i < repeat; ++i) {
    ZEVAFileHandle file(new ZEVAFile(ZEVAFilePath(input)));
    ZEVASTLFmtRdrHandle reader(new ZEVASTLFmtRdr(file));
    ZEVASTLByteAlignment alignment = ZEVASTLByteAlignmentDefault;
    result |= reader->DetermineFileType(format, alignment).Code();
  }
  m.Stop();
  std::printf("FORMAT %s\n", format == ZEVASTLFileFormatText ? "text" : "binary");
  const double each = m.Seconds() / static_cast<double>(repeat);
  std::printf("RESULT {\"seconds\": %.12f, \"facets\": 0, \"bytes\": 0, \"peak_above_base_kib\": 0, \"peak_reset\": false}\n", each);
  return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const char* op = argv[1];
  if (std::strcmp(op, "read-bodies") == 0) return ReadBodies(argv[2]);
  if (std::strcmp(op, "read-buffer") == 0) return ReadBuffer(argv[2]);
  if (std::strcmp(op, "detect") == 0) return Detect(argv[2], argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1000);
  if (argc < 4) return Usage();
  if (std::strcmp(op, "write-binary-facets") == 0 || std::strcmp(op, "write-binary-buffer") == 0 ||
      std::strcmp(op, "write-text") == 0 || std::strcmp(op, "write-text-float-buffer") == 0)
    return Write(op, argv[2], argv[3], argc > 4 && std::strcmp(argv[4], "flush") == 0);
  return Usage();
}
