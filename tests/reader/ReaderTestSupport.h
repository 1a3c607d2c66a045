// Builders of STL files in memory, and readings of a file through the document in both modes,
// for the reader suites.
#pragma once

#include "PluginDocuments.h"
#include "TestSupport.h"
#include "ZEVARGBColor.h"
#include "ZEVAResult.h"
#include "ZEVASTLSolidRange.h"
#include "ZEVASTLTypes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace readertest {

// One binary record: normal, vertices 1 to 3, attribute word.
struct Record {
  std::array<float, 12> values{};
  uint16_t attribute = 0;
};

// A record whose twelve values all differ and depend on seed.
Record MakeRecord(float seed, uint16_t attribute = 0);

// An 80-byte header: text, then fill up to 80 bytes.
std::string Header(std::string_view text, char fill = ' ');
// Header, count, the records' bytes, then trailing bytes as they are.
std::string BinaryFile(std::string_view header, uint32_t count, const std::vector<Record>& records,
                       std::string_view trailing = {});
// The same with the count of the records.
std::string BinaryFile(std::string_view header, const std::vector<Record>& records);

// One text facet block ("facet normal ... endfacet") for the record's values, with line end eol.
std::string TextFacet(const Record& record, std::string_view eol = "\n");

// Colour translation and the stringent check for the life of the object, then the defaults
// (translation on, stringent check off). Registers the plug-in's options first.
class OptionScope {
 public:
  explicit OptionScope(bool translate = true, bool stringent = false);
  ~OptionScope();
  OptionScope(const OptionScope&) = delete;
  OptionScope& operator=(const OptionScope&) = delete;
};

// Documents as the host kit makes them.
using zevatest::NewReadDocument;
using zevatest::STLDocument;

struct FacetView {
  std::array<double, 12> values{};
  bool hasColor = false;
  ZEVARGBColor color;
};

struct BodyView {
  std::string name;
  std::vector<FacetView> facets;
};

// What a read into bodies delivered, with the events it fired and the document's state after it.
struct BodyReading {
  std::vector<BodyView> bodies;
  std::vector<zevahost::CapturedEvent> events;
  ZEVASTLFileFormat form = ZEVASTLFileFormatBinary;
  ZEVASTLColorFormat colorFormat = ZEVASTLColorFormatUndetermined;
  ZEVARGBColor defaultColor;
  bool differentColor = false;
  bool complete = false;  // IsLastReadComplete after the read
  size_t FacetCount() const;
};
BodyReading ReadBodies(ZEVASTLDocument& document);
BodyReading ReadBodies(const std::string& path);

// What a buffer read delivered: its result, a copy of the records (when it succeeded), the
// events, and the different-colour flag before and after PopulateEntities.
struct BufferReading {
  ZEVAResult result;
  // As handed out: it points into the document's buffer, readable only while the document lives.
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  uint64_t count = 0;
  std::vector<uint8_t> records;
  std::vector<zevahost::CapturedEvent> events;
  bool differentColorBefore = false;
  bool differentColorAfter = false;
  bool complete = false;  // IsLastReadComplete after the read
  std::vector<ZEVASTLSolidRange> solids;
};
BufferReading ReadBuffer(ZEVASTLDocument& document);
BufferReading ReadBuffer(const std::string& path);

// Error and warning texts of a reading, in order.
std::vector<std::string> Texts(const std::vector<zevahost::CapturedEvent>& events, ZEVAEventKind kind);

// Every event whose text states a place in a text file ("Line L, column C: ...", "Line L: ...",
// "... at line L; ...") or a binary one ("Record R, byte B: ...") carries those numbers as its
// position, and every other event carries none.
::testing::AssertionResult PositionsAsStated(const std::vector<zevahost::CapturedEvent>& events);

// The buffer's records equal the bodies' facets, all solids in order, narrowed to float (a NaN
// matching a NaN); a text file's attribute words are 0; the buffer's solid ranges are the bodies,
// by name and facet count, one after the other.
::testing::AssertionResult ModesAgree(const BodyReading& bodies, const BufferReading& buffer, bool text);

// The event texts of the library.
inline constexpr char kDataSectionError[] = "Unable to read data section.\n";
inline constexpr char kHeaderSectionMessage[] = "Unable to read header section.\n";
inline constexpr char kReadError[] = "Error while reading file.\n";

}  // namespace readertest
