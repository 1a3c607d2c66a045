// Fuzz target: whatever reads is written in both forms and read back, from facets, from solid bodies
// and from a facet buffer; the two reading paths must agree with each other and every round trip
// must keep the facets (floats bit for bit in binary and in text at float precision, doubles in
// text, colours as the 5-bit channels quantise) and a text file's solids with their names.
#include "FuzzSupport.h"

#include <algorithm>

using namespace zevafuzz;
namespace fmt = ZEVASTLFormat;

namespace {

constexpr ZEVASTLFileFormat kSaveText = ZEVASTLFileFormatText;
constexpr ZEVASTLFileFormat kSaveBinary = ZEVASTLFileFormatBinary;
// The default colour RoundTripFacets expects back from a binary file when translation is on and
// the writer was given no default, so it has to equal the one the plug-in supplies in that case.
const ZEVARGBColor kFallbackColor(191, 191, 191, 255);

float Narrow(double value) { return static_cast<float>(value); }

// The colour a facet colour comes back as from a binary file: 8-bit channels quantised to 5 bits
// and expanded again; a word of 0 carries none.
ZEVARGBColor ThroughAttributeWord(const ZEVARGBColor& color) {
  if (!color.IsValid()) return {};
  const uint16_t word = fmt::EncodeRed0Green5Blue10(color.Red(), color.Green(), color.Blue());
  return fmt::Red0Green5Blue10HasColor(word) ? fmt::DecodeRed0Green5Blue10(word) : ZEVARGBColor();
}

// Compares the two reading paths facet by facet; records must hold count records of
// fmt::kRecordSize bytes each.
void CheckPathsAgree(const std::vector<Facet>& facets, const uint8_t* records, uint64_t count,
                     ZEVASTLColorFormat colorFormat, const Options& options) {
  // Has to come first: the loop runs to count and indexes facets with it, and a failed Check
  // aborts before a shorter vector is overrun.
  Check(facets.size() == count, "bodies and buffer hold different facet counts");
  for (uint64_t i = 0; i < count; ++i) {
    const fmt::Record record = fmt::LoadRecord(records + i * fmt::kRecordSize);
    // Bodies hold doubles and records hold floats, so the doubles are narrowed first. A text
    // file's 0.1 differs between the two types until then.
    for (size_t k = 0; k < fmt::kRecordFloats; ++k)
      Check(SameFloat(Narrow(facets[i].values[k]), record.values[k]), "bodies and buffer hold different numbers");
    // With translation off a body facet must carry no colour, whatever its attribute word holds.
    const ZEVARGBColor expected = options.translate ? fmt::DecodeAttribute(record.attribute, colorFormat) : ZEVARGBColor();
    Check(facets[i].color == expected, "a body facet's colour is not its record's attribute word");
  }
}

// Hands the reading document back through the parameter, so the caller can still ask it for its
// default colour and colour format; the facets returned are plain copies.
std::vector<Facet> ReadBack(const std::string& path, Document& document) {
  document = OpenRead(path);
  return Flatten(document->GetAllSolidBodies());
}

void RoundTripFacets(const std::vector<Facet>& facets, const ZEVARGBColor& defaultColor, ZEVASTLFileFormat saveMode,
                     const Options& options) {
  const std::string path = Workspace::Get().Path("output.stl");
  {
    // The inner block gives up the writer's reference before the same path is opened for reading.
    Document writer = OpenWrite(path, saveMode);
    ZEVADynamicArray<ZEVASTLDatFacet> list;
    for (const Facet& f : facets) {
      const double* v = f.values;
      // The order is the one ToFacet fills: values 0 to 2 are the normal, then three per vertex
      // from 3, 6 and 9.
      auto* facet = new ZEVASTLDatFacet(ZEVAVector(v[0], v[1], v[2]), ZEVAPoint3D(v[3], v[4], v[5]),
                                        ZEVAPoint3D(v[6], v[7], v[8]), ZEVAPoint3D(v[9], v[10], v[11]));
      // SetColor is given a non-const pointer while f is const, hence the local copy; a null
      // pointer stands for a facet without colour.
      ZEVARGBColor color = f.color;
      ZEVARGBColor* colorPointer = f.color.IsValid() ? &color : nullptr;
      facet->SetColor(colorPointer);
      list.Add(facet);
    }
    writer->AddFacets(list);
    if (defaultColor.IsValid()) writer->SetDefaultColor(defaultColor);
    Check(writer->DoSave() == 0, "saving facets failed");
  }
  Document reader;
  const std::vector<Facet> back = ReadBack(path, reader);
  // Guards the loops below, which index back by the size of facets.
  Check(back.size() == facets.size(), "a facet round trip changed the facet count");
  if (saveMode == kSaveText) {
    // Full doubles are compared because OpenWrite sets no text precision, which leaves the
    // document at its default of double.
    for (size_t i = 0; i < facets.size(); ++i) {
      for (size_t k = 0; k < fmt::kRecordFloats; ++k)
        Check(SameDouble(facets[i].values[k], back[i].values[k]), "a text round trip changed a double");
      Check(!back[i].color.IsValid(), "a colour came back from text");
    }
    return;
  }
  for (size_t i = 0; i < facets.size(); ++i) {
    for (size_t k = 0; k < fmt::kRecordFloats; ++k) {
      const float narrowed = Narrow(facets[i].values[k]);
      Check(SameFloat(narrowed, Narrow(back[i].values[k])), "a binary round trip changed a float");
      // The stored float must come back as exactly that float widened: 0.1 returns as about
      // 0.10000000149, not as 0.1. NaN is let through because it never equals itself; SameFloat
      // above has already matched it.
      Check(std::isnan(narrowed) || back[i].values[k] == static_cast<double>(narrowed),
            "a binary round trip did not widen the float exactly");
    }
    const ZEVARGBColor expected = options.translate ? ThroughAttributeWord(facets[i].color) : ZEVARGBColor();
    Check(back[i].color == expected, "a binary round trip changed a colour beyond quantising");
  }
  ZEVARGBColor backDefault;
  reader->GetDefaultColor(backDefault);
  // Unlike facet colours, the default colour is expected back unquantised, so it does not go
  // through ThroughAttributeWord.
  const ZEVARGBColor expectedDefault =
      options.translate ? (defaultColor.IsValid() ? defaultColor : kFallbackColor) : ZEVARGBColor();
  Check(backDefault == expectedDefault, "a binary round trip changed the default colour");
  Check(reader->GetColorFormat() == (options.translate ? ZEVASTLColorFormatRGB : ZEVASTLColorFormatUndetermined),
        "a written file read back in an unexpected colour format");
}

// A name survives a text file only where detection takes the file for text whatever bytes of the
// name land among those it looks at: printable ASCII.
bool PlainName(const std::string& name) {
  // Bytes from 128 up fail either way: where char is signed they are negative and below 32, where
  // it is unsigned they are not below 127. An empty name passes.
  return std::all_of(name.begin(), name.end(), [](char c) { return c == '\t' || (c >= 32 && c < 127); });
}

// The bodies read, copied and written as text, read back: the same solids, names and doubles.
// Solids without facets are not compared: a text solid without facets reads back as no body.
void RoundTripBodies(const ZEVADynamicArray<ZEVASTLDatBody>& bodies) {
  const std::string path = Workspace::Get().Path("output.stl");
  // Points at the caller's bodies, not at the copies given to the writer, so the entries stay
  // valid after the writer's block ends.
  std::vector<const ZEVASTLDatBody*> written;
  {
    Document writer = OpenWrite(path, kSaveText);
    ZEVADynamicArray<ZEVASTLDatBody> copies;
    for (const ZEVASTLDatBody* body : bodies) {
      copies.Add(new ZEVASTLDatBody(*body));
      if (body->GetFacetCount() > 0) written.push_back(body);
    }
    writer->AddSolidBodies(copies);
    Check(writer->DoSave() == 0, "saving solid bodies failed");
  }
  // Tested after the save, so bodies with unusual names still exercise writing. One such name
  // among the solids with facets skips the whole comparison.
  if (!std::all_of(written.begin(), written.end(),
                   [](const ZEVASTLDatBody* body) { return PlainName(body->GetSolidBodyName().ToUtf8()); }))
    return;
  Document reader = OpenRead(path);
  const ZEVADynamicArray<ZEVASTLDatBody> back = reader->GetAllSolidBodies();
  Check(reader->GetFileFormat() == ZEVASTLFileFormatText, "solid bodies written as text read back as binary");
  std::vector<const ZEVASTLDatBody*> read;
  for (const ZEVASTLDatBody* body : back)
    if (body->GetFacetCount() > 0) read.push_back(body);
  // Both lists leave out bodies without facets, so position pairs them: bodies of 2, 0 and 3
  // facets give two entries, and the third body is compared with the second solid read.
  Check(read.size() == written.size(), "a text round trip of bodies changed the number of solids");
  for (size_t b = 0; b < read.size(); ++b) {
    Check(read[b]->GetSolidBodyName() == written[b]->GetSolidBodyName(), "a text round trip changed a solid's name");
    Check(read[b]->GetFacetCount() == written[b]->GetFacetCount(), "a text round trip changed a solid's facets");
    for (size_t i = 0; i < read[b]->GetFacetCount(); ++i) {
      const Facet before = ToFacet(*written[b]->GetFacet(i));
      const Facet after = ToFacet(*read[b]->GetFacet(i));
      for (size_t k = 0; k < fmt::kRecordFloats; ++k)
        Check(SameDouble(before.values[k], after.values[k]), "a text round trip of bodies changed a double");
    }
  }
}

// Writes raw records through SetFacetBuffer and reads them back the same way, with no facet
// objects made here.
void RoundTripBuffer(const uint8_t* records, uint64_t count, ZEVASTLFileFormat saveMode,
                     ZEVASTLTextPrecision precision) {
  const std::string path = Workspace::Get().Path("output.stl");
  const uint64_t size = count * fmt::kRecordSize;
  {
    Document writer = OpenWrite(path, saveMode);
    // The writer gets a separate heap copy because records belongs to the reading document and is
    // used again by later calls. For a count of 0 the array is empty but the pointer is still not
    // null.
    auto* copy = new uint8_t[size];
    std::copy(records, records + size, copy);
    writer->SetFacetBuffer(copy, size, count);
    writer->SetTextPrecision(precision);
    Check(writer->DoSave() == 0, "saving a facet buffer failed");
  }
  Document reader = OpenRead(path);
  const uint8_t* back = nullptr;
  uint64_t backSize = 0;
  uint64_t backCount = 0;
  Check(reader->GetFacetBuffer(back, backSize, backCount) == 0, "a written facet buffer did not read back");
  Check(backCount == count && backSize == size, "a buffer round trip changed the record count");
  if (saveMode == kSaveBinary) {
    // Binary must keep whole records, attribute words included; the size test leaves back
    // untouched when there are no records.
    Check(size == 0 || std::equal(records, records + size, back), "a binary buffer round trip changed a byte");
    return;
  }
  // Text is held to the twelve floats only, and the attribute must read back as 0 whatever the
  // record held before.
  for (uint64_t i = 0; i < count; ++i) {
    const fmt::Record before = fmt::LoadRecord(records + i * fmt::kRecordSize);
    const fmt::Record after = fmt::LoadRecord(back + i * fmt::kRecordSize);
    for (size_t k = 0; k < fmt::kRecordFloats; ++k)
      Check(SameFloat(before.values[k], after.values[k]), "a text buffer round trip changed a float");
    Check(after.attribute == 0, "an attribute word came back from text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no option byte. A single byte is enough: 0x03 turns both options on and
  // leaves an empty file to read.
  if (size == 0 || size > kMaxInput) return 0;
  Workspace& workspace = Workspace::Get();
  // Must precede the first OpenRead: the options are process-wide and OpenRead passes none of its
  // own. Both are stored on each run that gets here, so none carries over from the input before.
  const Options options = ApplyOptions(data[0]);
  const std::string path = workspace.Write("input.stl", data + 1, size - 1);

  Document bufferReader = OpenRead(path);
  const uint8_t* records = nullptr;
  uint64_t bytes = 0;
  uint64_t count = 0;
  const bool buffered = bufferReader->GetFacetBuffer(records, bytes, count) == 0;

  // A second document on the same file, so the body path does not start from what the buffer read
  // left behind.
  Document bodyReader = OpenRead(path);
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = bodyReader->GetAllSolidBodies();
  const std::vector<Facet> facets = Flatten(bodies);
  // The bodies are read before this test so that a failed buffer read can be held against them:
  // both paths must reject the file.
  if (!buffered) {
    Check(facets.empty(), "bodies read from a file whose buffer read failed");
    return 0;
  }
  CheckPathsAgree(facets, records, count, bodyReader->GetColorFormat(), options);
  // The buffer reader has only handed out records so far, so its entities are populated before its
  // colour flag is compared. The round trips below still read records, which must therefore
  // outlive this call.
  bufferReader->PopulateEntities();
  Check(bufferReader->AtLeastOneFacetHasDifferentColor() == bodyReader->AtLeastOneFacetHasDifferentColor(),
        "the colour flag differs between buffer and bodies");

  ZEVARGBColor defaultColor;
  bodyReader->GetDefaultColor(defaultColor);
  for (const ZEVASTLFileFormat saveMode : {kSaveBinary, kSaveText}) {
    RoundTripFacets(facets, defaultColor, saveMode, options);
    RoundTripBuffer(records, count, saveMode, ZEVASTLTextPrecisionDouble);
  }
  // Float precision is enough for a buffer, whose numbers are floats already, so the same
  // bit-for-bit check applies as at double precision.
  RoundTripBuffer(records, count, kSaveText, ZEVASTLTextPrecisionFloat);
  RoundTripBodies(bodies);
  return 0;
}
