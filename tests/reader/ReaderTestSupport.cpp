// Builders of STL files and readings through the document for the reader suites.
#include "ReaderTestSupport.h"

#include "ZEVAOption.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLFormat.h"
#include "ZEVASTLOptionDoc.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <regex>

namespace readertest {

// Value i is seed + 0.125 * i - 1.5, so seed 2 gives a normal of 0.5 0.625 0.75 and a second
// vertex of 1.25 1.375 1.5, numbers that the text cases search for by their spelling. Multiples of
// 0.125 are exact in a float for small whole seeds, so no rounding enters the comparisons. Values
// repeat between neighbouring seeds: value 8 of seed 1 is value 0 of seed 2.
Record MakeRecord(float seed, uint16_t attribute) {
  Record record;
  for (size_t i = 0; i < record.values.size(); ++i) record.values[i] = seed + 0.125f * static_cast<float>(i) - 1.5f;
  record.attribute = attribute;
  return record;
}

// The result has exactly kHeaderSize bytes: longer text is cut by substr, shorter text is padded
// by resize.
std::string Header(std::string_view text, char fill) {
  std::string header(text.substr(0, ZEVASTLFormat::kHeaderSize));
  header.resize(ZEVASTLFormat::kHeaderSize, fill);
  return header;
}

// Writes count as it is given, without comparing it with the number of records, so that a test can
// build a file whose count and contents disagree. With two records and a count of 5 the file holds
// 84 + 2 * 50 bytes and then trailing.
std::string BinaryFile(std::string_view header, uint32_t count, const std::vector<Record>& records,
                       std::string_view trailing) {
  std::string bytes = Header(header, '\0');
  uint8_t word[4];
  ZEVASTLFormat::StoreLE32(word, count);
  bytes.append(reinterpret_cast<const char*>(word), 4);
  for (const Record& record : records) {
    ZEVASTLFormat::Record layout;
    std::copy(record.values.begin(), record.values.end(), layout.values);
    layout.attribute = record.attribute;
    uint8_t raw[ZEVASTLFormat::kRecordSize];
    ZEVASTLFormat::StoreRecord(raw, layout);
    bytes.append(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  bytes.append(trailing);
  return bytes;
}

std::string BinaryFile(std::string_view header, const std::vector<Record>& records) {
  return BinaryFile(header, static_cast<uint32_t>(records.size()), records);
}

std::string TextFacet(const Record& record, std::string_view eol) {
  const auto number = [&](size_t i) {
    char text[32];
    // to_chars writes no terminating null, so its end pointer bounds the string. It gives the
    // shortest digits that read back as the same float, with a point whatever the locale.
    const auto end = std::to_chars(text, text + sizeof text, record.values[i]).ptr;
    return std::string(text, end);
  };
  const auto triple = [&](size_t first) { return number(first) + " " + number(first + 1) + " " + number(first + 2); };
  std::string text = "  facet normal " + triple(0) + std::string(eol) + "    outer loop" + std::string(eol);
  // Vertex n starts at value 3 * n, after the normal in values 0 to 2: vertex 2 takes values 6, 7
  // and 8.
  for (size_t vertex = 1; vertex <= 3; ++vertex) text += "      vertex " + triple(3 * vertex) + std::string(eol);
  text += "    endloop" + std::string(eol) + "  endfacet" + std::string(eol);
  return text;
}

OptionScope::OptionScope(bool translate, bool stringent) {
  // The loader registers the option whose pointer the next line dereferences, so it has to run
  // first.
  ZEVASTLLoader();
  ZEVASTLOptionDoc::_pTranslateAttributes.load()->SetValue(ZEVAValue(translate));
  ZEVASTLOptionDoc::_stringentFormatCheck = stringent;
}

// Sets the defaults, not the values found by the constructor. Scopes must therefore not be nested:
// the end of an inner one would take the settings of the outer one with it.
OptionScope::~OptionScope() {
  ZEVASTLOptionDoc::_pTranslateAttributes.load()->SetValue(ZEVAValue(true));
  ZEVASTLOptionDoc::_stringentFormatCheck = false;
}

size_t BodyReading::FacetCount() const {
  size_t count = 0;
  for (const BodyView& body : bodies) count += body.facets.size();
  return count;
}

BodyReading ReadBodies(ZEVASTLDocument& document) {
  BodyReading reading;
  zevahost::EventCapture recorder(zevahost::EventCapture::Passing::ToOuter);
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = document.GetAllSolidBodies();
  // Taken right after the read, so that events from the accessors below do not enter the reading.
  reading.events = recorder.Events();
  for (const ZEVASTLDatBody* body : bodies) {
    BodyView view;
    view.name = body->GetSolidBodyName().ToUtf8();
    for (size_t i = 0; i < body->GetFacetCount(); ++i) {
      const ZEVASTLDatFacet* facet = body->GetFacet(i);
      FacetView facetView;
      ZEVAVector normal;
      ZEVAPoint3D vertices[3];
      facet->GetNormal(normal);
      facet->GetVertices(vertices[0], vertices[1], vertices[2]);
      for (size_t k = 0; k < 3; ++k) {
        facetView.values[k] = normal[k];
        // Coordinate k of vertex v goes to 3 + 3 * v + k, the order of Record::values: y of the
        // third vertex is 3 + 6 + 1 = 10.
        for (size_t v = 0; v < 3; ++v) facetView.values[3 + 3 * v + k] = vertices[v][k];
      }
      facetView.hasColor = facet->HasColor();
      facet->GetColor(facetView.color);
      view.facets.push_back(facetView);
    }
    reading.bodies.push_back(std::move(view));
  }
  reading.form = document.GetFileFormat();
  reading.colorFormat = document.GetColorFormat();
  document.GetDefaultColor(reading.defaultColor);
  reading.differentColor = document.AtLeastOneFacetHasDifferentColor();
  reading.complete = document.IsLastReadComplete();
  return reading;
}

BodyReading ReadBodies(const std::string& path) {
  STLDocument document = NewReadDocument(path);
  return ReadBodies(*document);
}

BufferReading ReadBuffer(ZEVASTLDocument& document) {
  BufferReading reading;
  zevahost::EventCapture recorder(zevahost::EventCapture::Passing::ToOuter);
  reading.result = document.GetFacetBuffer(reading.data, reading.size, reading.count);
  reading.events = recorder.Events();
  reading.complete = document.IsLastReadComplete();
  reading.solids = document.GetFacetBufferSolids();
  // The copy is made while the document still lives. The path overload returns after its document
  // has gone, and from then on data serves only for a test against null.
  if (reading.result.IsSuccess() && reading.data) reading.records.assign(reading.data, reading.data + reading.size);
  reading.differentColorBefore = document.AtLeastOneFacetHasDifferentColor();
  // Comes after the events, completeness and solids were taken, so those describe the buffer read
  // alone; only differentColorAfter sees the effect of this call.
  document.PopulateEntities();
  reading.differentColorAfter = document.AtLeastOneFacetHasDifferentColor();
  return reading;
}

BufferReading ReadBuffer(const std::string& path) {
  STLDocument document = NewReadDocument(path);
  return ReadBuffer(*document);
}

std::vector<std::string> Texts(const std::vector<zevahost::CapturedEvent>& events, ZEVAEventKind kind) {
  std::vector<std::string> texts;
  for (const zevahost::CapturedEvent& event : events)
    if (event.kind == kind) texts.push_back(event.text);
  return texts;
}

namespace {

std::string Shown(const std::optional<ZEVAEventPosition>& position) {
  if (!position) return "no position";
  const auto number = [](const std::optional<uint64_t>& n) { return n ? std::to_string(*n) : std::string("-"); };
  return "line " + number(position->line) + ", column " + number(position->column) + ", record " +
         number(position->record) + ", byte " + number(position->byte);
}

// The place the text states, read back from it here so that the test can say what the numbers
// beside it must be.
std::optional<ZEVAEventPosition> StatedPosition(const std::string& text) {
  static const std::regex lineFirst("^Line ([0-9]+)(, column ([0-9]+))?: ");
  static const std::regex lineWithin(" at line ([0-9]+); ");
  static const std::regex recordFirst("^Record ([0-9]+), byte ([0-9]+): ");
  std::smatch match;
  // The two anchored forms are tried before the one that searches inside the text, so a text that
  // opens with its own place is not read by a place mentioned later in it.
  if (std::regex_search(text, match, recordFirst))
    return ZEVAEventPosition{.record = std::stoull(match[1].str()), .byte = std::stoull(match[2].str())};
  if (std::regex_search(text, match, lineFirst)) {
    ZEVAEventPosition position{.line = std::stoull(match[1].str())};
    if (match[3].matched) position.column = std::stoull(match[3].str());
    return position;
  }
  if (std::regex_search(text, match, lineWithin)) return ZEVAEventPosition{.line = std::stoull(match[1].str())};
  return std::nullopt;
}

}  // namespace

::testing::AssertionResult PositionsAsStated(const std::vector<zevahost::CapturedEvent>& events) {
  for (const zevahost::CapturedEvent& event : events) {
    const std::optional<ZEVAEventPosition> stated = StatedPosition(event.text);
    // Compares the optionals themselves, so a stated place without a position fails, and so does a
    // position that the text does not state.
    if (stated != event.position)
      return ::testing::AssertionFailure() << "\"" << event.Line() << "\" states " << Shown(stated) << ", carries "
                                           << Shown(event.position);
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ModesAgree(const BodyReading& bodies, const BufferReading& buffer, bool text) {
  if (buffer.result.IsFailure()) return ::testing::AssertionFailure() << "buffer read failed";
  // Checked before a record is loaded: the loop below indexes the records by the facets of the
  // bodies, and equal counts keep it inside the buffer.
  if (buffer.count != bodies.FacetCount() || buffer.size != buffer.count * ZEVASTLFormat::kRecordSize)
    return ::testing::AssertionFailure() << "buffer of " << buffer.count << " records, " << buffer.size
                                         << " bytes; bodies hold " << bodies.FacetCount() << " facets";
  size_t index = 0;
  for (const BodyView& body : bodies.bodies) {
    for (const FacetView& facet : body.facets) {
      const ZEVASTLFormat::Record record =
          ZEVASTLFormat::LoadRecord(buffer.records.data() + index * ZEVASTLFormat::kRecordSize);
      for (size_t k = 0; k < 12; ++k) {
        const float narrowed = static_cast<float>(facet.values[k]);
        // Bits are compared so that -0 and +0 count as different, which == would hide. A NaN need
        // only meet a NaN, since the bits of the two may differ.
        const bool same = std::isnan(narrowed) ? std::isnan(record.values[k])
                                               : std::bit_cast<uint32_t>(narrowed) == std::bit_cast<uint32_t>(record.values[k]);
        if (!same)
          return ::testing::AssertionFailure() << "record " << index << " value " << k << ": " << record.values[k]
                                               << ", facet " << facet.values[k];
      }
      if (text && record.attribute != 0)
        return ::testing::AssertionFailure() << "record " << index << " has attribute word " << record.attribute;
      ++index;
    }
  }
  if (buffer.solids.size() != bodies.bodies.size())
    return ::testing::AssertionFailure() << buffer.solids.size() << " solid ranges for " << bodies.bodies.size() << " bodies";
  // first is the running sum of the counts, so the ranges must follow one another without gaps:
  // solids of 2 and 1 facets give 0+2 and 2+1.
  uint64_t first = 0;
  for (size_t i = 0; i < buffer.solids.size(); ++i) {
    const ZEVASTLSolidRange& range = buffer.solids[i];
    if (range.name != bodies.bodies[i].name || range.first != first || range.count != bodies.bodies[i].facets.size())
      return ::testing::AssertionFailure() << "solid range " << i << " is \"" << range.name << "\" " << range.first << "+"
                                           << range.count << ", its body \"" << bodies.bodies[i].name << "\" "
                                           << first << "+" << bodies.bodies[i].facets.size();
    first += range.count;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace readertest
