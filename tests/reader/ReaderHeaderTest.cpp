// The colour header of a binary file: colour format, default colour and where the scan stops.
#include "ReaderTestSupport.h"

#include "CaseNames.h"
#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVAFile.h"
#include "ZEVASTLHdrEntRdr.h"
#include "ZEVASTLHdrSectionRdr.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace readertest;
using namespace std::string_view_literals;

// The cases tell three outcomes apart. A whole marker in either letter case gives RGB and its four
// colour bytes, a letter C that starts no whole marker gives BGR, and blanks, zero bytes or
// translation switched off leave the format undetermined. Designated initialisers must follow the
// order of these members.
struct HeaderCase {
  const char* name;
  std::string header;  // the first bytes of the file; count and records follow
  bool translate = true;
  ZEVASTLColorFormat format;
  // Stays at its default where a case expects no colour; the reader must then hand out that same
  // value.
  ZEVARGBColor color = {};
  uint64_t position = 80;  // where the scan leaves the buffer: after the header unless a marker runs past it
};

// The marker starts at byte offset. With offset 71 the text is 71 + 6 + 3 = 80 bytes long, so
// nothing is left to fill. Colour bytes that contain a zero must come as an sv literal, because a
// plain literal would end at its first zero byte.
std::string Marker(size_t offset, std::string_view marker, std::string_view rgba, char fill = ' ') {
  std::string header(offset, fill);
  header += marker;
  header += rgba;
  return Header(header, fill);
}

const HeaderCase kHeaderCases[] = {
    {.name = "marker at 0", .header = Marker(0, "COLOR=", "\xFF\x00\x00\xFF"sv), .format = ZEVASTLColorFormatRGB,
     .color = {255, 0, 0, 255}},
    {.name = "lower-case marker", .header = Marker(0, "color=", "\x0A\x14\x1E\x28"), .format = ZEVASTLColorFormatRGB,
     .color = {10, 20, 30, 40}},
    {.name = "Cube before the marker", .header = Header("Cube COLOR=\x01\x02\x03\x04 rest"),
     .format = ZEVASTLColorFormatRGB, .color = {1, 2, 3, 4}},
    {.name = "doubled letter C", .header = Header("CCOLOR=\x05\x06\x07\x08"), .format = ZEVASTLColorFormatRGB,
     .color = {5, 6, 7, 8}},
    {.name = "C after the marker", .header = Header("COLOR=\x05\x06\x07\x08 Cube"), .format = ZEVASTLColorFormatRGB,
     .color = {5, 6, 7, 8}},
    {.name = "Car without marker", .header = Header("Car body"), .format = ZEVASTLColorFormatBGR},
    {.name = "unfinished marker", .header = Header("COLOR:\x05\x06\x07\x08"), .format = ZEVASTLColorFormatBGR},
    {.name = "80 blanks", .header = Header(""), .format = ZEVASTLColorFormatUndetermined},
    {.name = "80 zero bytes", .header = Header("", '\0'), .format = ZEVASTLColorFormatUndetermined},
    {.name = "translation off", .header = Marker(0, "COLOR=", "\xFF\x00\x00\xFF"sv), .translate = false,
     .format = ZEVASTLColorFormatUndetermined},
    {.name = "marker at 70", .header = Marker(70, "COLOR=", "\x01\x02\x03\x04"), .format = ZEVASTLColorFormatRGB,
     .color = {1, 2, 3, 4}},
    // The last colour byte is the first byte of the facet count, which is 2.
    {.name = "marker at 71", .header = Marker(71, "COLOR=", "\x01\x02\x03"), .format = ZEVASTLColorFormatRGB,
     .color = {1, 2, 3, 2}, .position = 81},
    {.name = "letter C at 79", .header = Header(std::string(79, ' ') + "C"), .format = ZEVASTLColorFormatBGR},
};

class ReaderHeaderTest : public ::testing::TestWithParam<HeaderCase> {
 protected:
  zevatest::TempDir dir_;
};

TEST_P(ReaderHeaderTest, ScansTheHeader) {
  const HeaderCase& c = GetParam();
  OptionScope options(c.translate);
  // BinaryFile puts count and records behind a header of its own, and substr(80) drops that
  // header. Byte 80 of the file is therefore the low byte of the count 2, which a marker at 71
  // picks up as its fourth colour byte.
  const std::string bytes = c.header + BinaryFile("", {MakeRecord(1.0f), MakeRecord(2.0f)}).substr(80);
  ZEVAFileHandle file(new ZEVAFile(dir_.Write("case.stl", bytes).c_str()));
  ZEVABufferHandle buffer(new ZEVADefaultBinaryBuffer(file, false));
  ZEVASTLHdrEntRdr reader(buffer);

  EXPECT_EQ(reader.Read(), ZEVAResultCode::Success);
  EXPECT_EQ(reader.GetColorFormat(), c.format);
  // No case expects nines, so a call that left the argument untouched would show.
  ZEVARGBColor color(9, 9, 9, 9);
  EXPECT_EQ(reader.GetDefaultColor(color), ZEVAResultCode::Success);
  EXPECT_EQ(color, c.color);
  EXPECT_EQ(color.IsValid(), c.color.IsValid());
  EXPECT_EQ(buffer->GetPosition(), c.position);
}

INSTANTIATE_TEST_SUITE_P(ReaderHeaders, ReaderHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         zevatest::CaseName());

// The file is 79 + 1 + 2 = 82 bytes long, with the letter at byte 79. A marker needs five more
// bytes, of which two are there. The letter still counts as one without a marker, hence BGR and a
// position right after the header.
TEST(ReaderHeader, ALetterCInTheLastBytesOfAShortFileIsNoMarker) {
  OptionScope options;
  zevatest::TempDir dir;
  // 80 header bytes, then only two more: the five bytes after the letter are not all there.
  ZEVAFileHandle file(new ZEVAFile(dir.Write("short.stl", Header(std::string(79, ' ') + "c") + "OL").c_str()));
  ZEVABufferHandle buffer(new ZEVADefaultBinaryBuffer(file, false));
  ZEVASTLHdrEntRdr reader(buffer);

  EXPECT_EQ(reader.Read(), ZEVAResultCode::Success);
  EXPECT_EQ(reader.GetColorFormat(), ZEVASTLColorFormatBGR);
  EXPECT_EQ(buffer->GetPosition(), 80u);
}

TEST(ReaderHeader, TheSectionForwardsItsEntityReader) {
  OptionScope options;
  zevatest::TempDir dir;
  ZEVAFileHandle file(new ZEVAFile(dir.Write("h.stl", BinaryFile(Header("COLOR=\x01\x02\x03\x04"), {})).c_str()));
  ZEVABufferHandle buffer(new ZEVADefaultBinaryBuffer(file, false));
  ZEVASTLHdrSectionRdr section(buffer);
  ZEVARGBColor color;
  // Before Read there is nothing to forward: the format is undetermined and the colour not valid.
  // The same calls after Read show that the values come from the scan.
  EXPECT_EQ(section.GetColorFormat(), ZEVASTLColorFormatUndetermined);
  section.GetDefaultColor(color);
  EXPECT_FALSE(color.IsValid());

  EXPECT_EQ(section.Read(), ZEVAResultCode::Success);
  EXPECT_EQ(section.GetColorFormat(), ZEVASTLColorFormatRGB);
  EXPECT_EQ(section.GetDefaultColor(color), ZEVAResultCode::Success);
  EXPECT_EQ(color, ZEVARGBColor(1, 2, 3, 4));
}

}  // namespace
