// The colour header of a binary file: colour format, default colour and where the scan stops.
#include "ReaderTestSupport.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVAFile.h"
#include "ZEVASTLHdrEntRdr.h"
#include "ZEVASTLHdrSectionRdr.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace {

using namespace readertest;
using namespace std::string_view_literals;

struct HeaderCase {
  const char* name;
  std::string header;  // the first bytes of the file; count and records follow
  bool translate;
  ZEVASTLColorFormat format;
  ZEVARGBColor color;
  uint64_t position;  // where the scan leaves the buffer
};

std::string Marker(size_t offset, std::string_view marker, std::string_view rgba, char fill = ' ') {
  std::string header(offset, fill);
  header += marker;
  header += rgba;
  return Header(header, fill);
}

const HeaderCase kHeaderCases[] = {
    {"marker at 0", Marker(0, "COLOR=", "\xFF\x00\x00\xFF"sv), true, ZEVASTLColorFormatRGB, {255, 0, 0, 255}, 80},
    {"lower-case marker", Marker(0, "color=", "\x0A\x14\x1E\x28"), true, ZEVASTLColorFormatRGB, {10, 20, 30, 40}, 80},
    {"Cube before the marker", Header("Cube COLOR=\x01\x02\x03\x04 rest"), true, ZEVASTLColorFormatRGB, {1, 2, 3, 4}, 80},
    {"doubled letter C", Header("CCOLOR=\x05\x06\x07\x08"), true, ZEVASTLColorFormatRGB, {5, 6, 7, 8}, 80},
    {"C after the marker", Header("COLOR=\x05\x06\x07\x08 Cube"), true, ZEVASTLColorFormatRGB, {5, 6, 7, 8}, 80},
    {"Car without marker", Header("Car body"), true, ZEVASTLColorFormatBGR, {}, 80},
    {"unfinished marker", Header("COLOR:\x05\x06\x07\x08"), true, ZEVASTLColorFormatBGR, {}, 80},
    {"80 blanks", Header(""), true, ZEVASTLColorFormatUndetermined, {}, 80},
    {"80 zero bytes", Header("", '\0'), true, ZEVASTLColorFormatUndetermined, {}, 80},
    {"translation off", Marker(0, "COLOR=", "\xFF\x00\x00\xFF"sv), false, ZEVASTLColorFormatUndetermined, {}, 80},
    {"marker at 70", Marker(70, "COLOR=", "\x01\x02\x03\x04"), true, ZEVASTLColorFormatRGB, {1, 2, 3, 4}, 80},
    // The last colour byte is the first byte of the facet count, which is 2.
    {"marker at 71", Marker(71, "COLOR=", "\x01\x02\x03"), true, ZEVASTLColorFormatRGB, {1, 2, 3, 2}, 81},
    {"letter C at 79", Header(std::string(79, ' ') + "C"), true, ZEVASTLColorFormatBGR, {}, 80},
};

class ReaderHeaderTest : public ::testing::TestWithParam<HeaderCase> {
 protected:
  zevatest::TempDir dir_;
};

TEST_P(ReaderHeaderTest, ScansTheHeader) {
  const HeaderCase& c = GetParam();
  OptionScope options(c.translate);
  const std::string bytes = c.header + BinaryFile("", {MakeRecord(1.0f), MakeRecord(2.0f)}).substr(80);
  ZEVAFileHandle file(new ZEVAFile(dir_.Write("case.stl", bytes).c_str()));
  ZEVABufferHandle buffer(new ZEVADefaultBinaryBuffer(file, false));
  ZEVASTLHdrEntRdr reader(buffer);

  EXPECT_EQ(reader.Read(), ZEVAResultCode::Success);
  EXPECT_EQ(reader.GetColorFormat(), c.format);
  ZEVARGBColor color(9, 9, 9, 9);
  EXPECT_EQ(reader.GetDefaultColor(color), ZEVAResultCode::Success);
  EXPECT_EQ(color, c.color);
  EXPECT_EQ(color.IsValid(), c.color.IsValid());
  EXPECT_EQ(buffer->GetPosition(), c.position);
}

INSTANTIATE_TEST_SUITE_P(ReaderHeaders, ReaderHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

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
  EXPECT_EQ(section.GetColorFormat(), ZEVASTLColorFormatUndetermined);
  section.GetDefaultColor(color);
  EXPECT_FALSE(color.IsValid());

  EXPECT_EQ(section.Read(), ZEVAResultCode::Success);
  EXPECT_EQ(section.GetColorFormat(), ZEVASTLColorFormatRGB);
  EXPECT_EQ(section.GetDefaultColor(color), ZEVAResultCode::Success);
  EXPECT_EQ(color, ZEVARGBColor(1, 2, 3, 4));
}

}  // namespace
