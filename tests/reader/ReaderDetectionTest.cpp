// Which files the format reader takes for text and which for binary, short files included.
#include "ReaderTestSupport.h"

#include "CaseNames.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAFile.h"
#include "ZEVASTLFmtRdr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace readertest;

// Checks how ZEVASTLFmtRdr sorts files into text and binary, mostly through a table of byte
// strings that a parameterised test writes out and classifies. Two questions decide: whether
// "solid" in any letter case opens the file, after an optional byte-order mark and blanks, and
// whether the count at byte 80 describes records that the file can hold. Detection leaves behind a
// buffer standing where the content starts, which UpdateBuffer then replaces with one of the
// requested kind. Two single tests cover a file without a path and that replacement.
struct DetectionCase {
  const char* name;
  std::string bytes;
  ZEVASTLFileFormat expected;
  uint64_t textStart = 0;  // where the buffer stands afterwards
};

// A text solid of at least 180 bytes whose name is name.
std::string LongText(const std::string& keyword, const std::string& name) {
  // Only the opening keyword varies; the closing line stays in lower case, so the rows with
  // capitals mix two spellings in one file.
  std::string text = keyword + " " + name + "\n" + TextFacet(MakeRecord(1.0f)) + TextFacet(MakeRecord(2.0f));
  return text + "endsolid " + name + "\n";
}

std::string WithByteAt(std::string text, size_t offset, std::string_view bytes) {
  // The replacement is as long as what it covers, so the file size and the later offsets stay as
  // they were. Zero bytes have to come in as a std::string of explicit length, since a plain
  // literal converted to string_view ends at the first one.
  text.replace(offset, bytes.size(), bytes);
  return text;
}

// The table below is built from this string and the next during static initialisation, so both
// have to stay above it: such objects are initialised in the order of their definition. The header
// opens with solid, and the count of 2 agrees with the size of 84 + 2 * 50 = 184 bytes.
const std::string kSmallBinary = BinaryFile("solid header of a binary file", {MakeRecord(1.0f), MakeRecord(2.0f)});
const std::string kBom = "\xEF\xBB\xBF";

// Rows without a last value expect the buffer at byte 0; a mark followed by blank, tab, CR, LF and
// blank gives 3 + 5 = 8. A 0x01 at offset 80 leaves the file text, because the three text bytes
// after it are the high bytes of the count, which then exceeds a hundred million records. With the
// count set to 2 just 184 bytes are needed, and the control byte at 84 makes the file binary. A
// vertical tab counts as text inside a file but is not skipped before the keyword.
const DetectionCase kDetectionCases[] = {
    {"long text", LongText("solid", "part"), ZEVASTLFileFormatText},
    {"capital keyword", LongText("SOLID", "part"), ZEVASTLFileFormatText},
    {"mixed-case keyword", LongText("SoLiD", "part"), ZEVASTLFileFormatText},
    // Text before which other programs put white space or a byte-order mark: the binary form
    // cannot describe these files, so they are text from their keyword on.
    {"blank before solid", " " + LongText("solid", "part"), ZEVASTLFileFormatText, 1},
    {"blank line before solid", "\n" + LongText("solid", "part"), ZEVASTLFileFormatText, 1},
    {"byte-order mark", kBom + LongText("solid", "part"), ZEVASTLFileFormatText, 3},
    {"byte-order mark, blanks, tab and CR LF", kBom + " \t\r\n " + LongText("SOLID", "part"), ZEVASTLFileFormatText, 8},
    {"short text after blanks", "  solid x\nendsolid x\n", ZEVASTLFileFormatText, 2},
    {"short text after a byte-order mark", kBom + "solid x\nendsolid x\n", ZEVASTLFileFormatText, 3},
    {"vertical tab before solid", "\v" + LongText("solid", "part"), ZEVASTLFileFormatBinary},
    {"two byte-order marks", kBom + kBom + LongText("solid", "part"), ZEVASTLFileFormatBinary},
    {"blanks before something else", "   sold x\nendsolid x\n", ZEVASTLFileFormatBinary},
    // A consistent binary file stays binary whatever its header begins with.
    {"binary header starting with blank and solid", BinaryFile(" solid header", {MakeRecord(1.0f), MakeRecord(2.0f)}),
     ZEVASTLFileFormatBinary},
    {"binary header starting with a byte-order mark and solid",
     BinaryFile(kBom + "solid header", {MakeRecord(1.0f), MakeRecord(2.0f)}), ZEVASTLFileFormatBinary},
    {"binary header starting with solid", kSmallBinary, ZEVASTLFileFormatBinary},
    {"binary header starting with SOLID", WithByteAt(kSmallBinary, 0, "SOLID"), ZEVASTLFileFormatBinary},
    {"binary of 0 facets with a text header", WithByteAt(LongText("solid", "part"), 80, std::string(4, '\0')),
     ZEVASTLFileFormatBinary},
    // Non-text bytes after offset 80 make a file starting with "solid" binary only where the
    // binary form can describe it.
    {"UTF-8 letter at offset 120", WithByteAt(LongText("solid", "part"), 120, "\xC3\xA4"), ZEVASTLFileFormatText},
    {"UTF-8 letter at offset 180", WithByteAt(LongText("solid", "part"), 180, "\xC3\xA4"), ZEVASTLFileFormatText},
    {"byte 127 at offset 179", WithByteAt(LongText("solid", "part"), 179, "\x7F"), ZEVASTLFileFormatText},
    {"control byte at offset 80", WithByteAt(LongText("solid", "part"), 80, "\x01"), ZEVASTLFileFormatText},
    {"control byte at offset 84 of a file the count fits",
     WithByteAt(WithByteAt(LongText("solid", "part"), 80, std::string("\x02\0\0\0", 4)), 84, "\x01"),
     ZEVASTLFileFormatBinary},
    {"vertical tab and form feed count as text", WithByteAt(LongText("solid", "part"), 90, "\v\f"),
     ZEVASTLFileFormatText},
    {"text of 100 bytes", "solid short\n" + std::string(78, ' ') + "\nendsolid\n", ZEVASTLFileFormatText},
    {"text shorter than a header", "solid x\nendsolid x\n", ZEVASTLFileFormatText},
    {"the writer's empty solid", "solid QUORVAL OMNIXEL\nendsolid", ZEVASTLFileFormatText},
    {"exactly solid", "solid", ZEVASTLFileFormatText},
    {"four bytes", "soli", ZEVASTLFileFormatBinary},
    {"empty file", "", ZEVASTLFileFormatBinary},
    {"zero byte inside the keyword", std::string("sol\0d x\n", 8) + std::string(200, ' '), ZEVASTLFileFormatBinary},
};

class ReaderDetectionTest : public ::testing::TestWithParam<DetectionCase> {
 protected:
  OptionScope options_;
  zevatest::TempDir dir_;
};

TEST_P(ReaderDetectionTest, ClassifiesAndRewinds) {
  const DetectionCase& c = GetParam();
  ZEVAFileHandle file(new ZEVAFile(dir_.Write("case.stl", c.bytes).c_str()));
  // The handle owns the reader, so keep has to live as long as the reference below is used.
  ZEVAFormatReaderHandle keep(new ZEVASTLFmtRdr(file));
  auto& reader = static_cast<ZEVASTLFmtRdr&>(*keep.Get());
  zevahost::EventCapture events;

  // Both outputs start at 7, which no expectation uses, so an output that was not set would show.
  ZEVASTLFileFormat format = static_cast<ZEVASTLFileFormat>(7);
  ZEVASTLByteAlignment alignment = static_cast<ZEVASTLByteAlignment>(7);
  // Success is expected even for an empty or a four-byte file: being too short for either form
  // makes a file binary, not an error.
  EXPECT_EQ(reader.DetermineFileType(format, alignment), ZEVAResultCode::Success);
  EXPECT_EQ(format, c.expected);
  EXPECT_EQ(alignment, ZEVASTLByteAlignmentDefault);
  EXPECT_TRUE(events.Events().empty());
  ASSERT_TRUE(reader.GetBufferHandle().IsValid());
  // Classifying takes bytes from beyond the start, so the position has to be put back afterwards;
  // otherwise the next read would miss the keyword or, in a binary file, the header.
  EXPECT_EQ(reader.GetBufferHandle()->GetPosition(), c.textStart);
  EXPECT_EQ(reader.GetTextStart(), c.textStart);
}

INSTANTIATE_TEST_SUITE_P(ReaderFiles, ReaderDetectionTest, ::testing::ValuesIn(kDetectionCases),
                         zevatest::CaseName());

TEST(ReaderDetection, AFileWithoutPathFailsWithAnEvent) {
  OptionScope options;
  ZEVAFormatReaderHandle keep(new ZEVASTLFmtRdr(ZEVAFileHandle(new ZEVAFile(""))));
  auto& reader = static_cast<ZEVASTLFmtRdr&>(*keep.Get());
  zevahost::EventCapture events;
  // Binary is the opposite of what the call sets, which makes it visible that both outputs are
  // written even though the call fails.
  ZEVASTLFileFormat format = ZEVASTLFileFormatBinary;
  ZEVASTLByteAlignment alignment = static_cast<ZEVASTLByteAlignment>(7);

  EXPECT_EQ(reader.DetermineFileType(format, alignment), ZEVAResultCode::Failure);
  EXPECT_EQ(format, ZEVASTLFileFormatText);
  EXPECT_EQ(alignment, ZEVASTLByteAlignmentDefault);
  EXPECT_EQ(events.Texts(ZEVAEventKind::Error), std::vector<std::string>{kReadError});
}

TEST(ReaderDetection, UpdateBufferGivesTheKindOfTheFormAtByteZero) {
  OptionScope options;
  zevatest::TempDir dir;
  ZEVAFileHandle file(new ZEVAFile(dir.Write("text.stl", LongText("solid", "part")).c_str()));
  ZEVAFormatReaderHandle keep(new ZEVASTLFmtRdr(file));
  auto& reader = static_cast<ZEVASTLFmtRdr&>(*keep.Get());
  ZEVASTLFileFormat format;
  ZEVASTLByteAlignment alignment;
  ASSERT_EQ(reader.DetermineFileType(format, alignment), ZEVAResultCode::Success);

  // This is a bare address that holds no reference to the buffer, so after the update it serves
  // for comparison alone.
  const ZEVABuffer* before = reader.GetBufferHandle().Get();
  EXPECT_EQ(reader.UpdateBuffer(ZEVASTLFileFormatText), ZEVAResultCode::Success);
  ASSERT_NE(reader.GetBufferHandle().Get(), before);
  EXPECT_NE(dynamic_cast<const ZEVADefaultTxtBuffer*>(reader.GetBufferHandle().Get()), nullptr);
  EXPECT_EQ(reader.GetBufferHandle()->GetPosition(), 0u);
  // A text file is never header-read: the header section's initial values reach the data section.
  EXPECT_EQ(reader.GetColorFormat(), ZEVASTLColorFormatUndetermined);
  // For 5, which matches neither form, the call reports success and still leaves no buffer.
  // Callers therefore have to test the handle and not just the result.
  EXPECT_EQ(reader.UpdateBuffer(static_cast<ZEVASTLFileFormat>(5)), ZEVAResultCode::Success);
  EXPECT_FALSE(reader.GetBufferHandle().IsValid());
}

}  // namespace
