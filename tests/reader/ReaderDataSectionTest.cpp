// The data section reader on its own: counts checked before anything is made, the colour format
// reaching every record, copies that own their bodies, buffers of the wrong kind.
#include "ReaderTestSupport.h"

#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAFile.h"
#include "ZEVASTLDatSectionRdr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace readertest;

// Drives ZEVASTLDatSectionRdr directly, without a document, over files that are built in memory
// and written to a temporary directory. The fixture turns bytes into a little-endian binary buffer
// that stands at the record count; the section reads the count, then the 50-byte records, and
// hands them out as bodies. The header has already been passed by then, so the format and the
// colour format have to be given to the section before the read. Other tests give it a missing
// buffer, one of the other kind or an empty file handle, and check which outputs it touches.
class ReaderDataSectionTest : public ::testing::Test {
 protected:
  // A binary buffer over bytes, standing at byte 80 as the document leaves it after the header.
  ZEVABufferHandle BinaryAt80(const std::string& bytes) {
    file_ = ZEVAFileHandle(new ZEVAFile(dir_.Write("data.stl", bytes).c_str()));
    // The raw pointer serves the calls below; the handle made next owns the buffer.
    auto* binary = new ZEVADefaultBinaryBuffer(file_, false);
    ZEVABufferHandle buffer(binary);
    binary->SetEndianness(ZEVAEndianLittle);
    // The four-byte count starts at byte 80 and the records at byte 84.
    binary->SetPosition(80);
    return buffer;
  }

  OptionScope options_;
  zevatest::TempDir dir_;
  ZEVAFileHandle file_;
};

TEST_F(ReaderDataSectionTest, TheCountIsCheckedBeforeAnyRecordIsRead) {
  struct Case {
    uint32_t count;
    size_t records;
    bool fits;
  };
  // The count written and the records present are independent. Three announced over two need 84 +
  // 150 = 234 bytes where the file has 184, so they do not fit; two announced over three fit, with
  // 50 bytes left over.
  const Case cases[] = {
      {.count = 0, .records = 0, .fits = true},
      {.count = 2, .records = 2, .fits = true},
      {.count = 2, .records = 3, .fits = true},
      {.count = 3, .records = 2, .fits = false},
      {.count = 1, .records = 0, .fits = false},
      {.count = 0xFFFFFFFFu, .records = 2, .fits = false},
  };
  for (const bool stringent : {false, true}) {
    OptionScope options(true, stringent);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.count << " for " << c.records << (stringent ? ", stringent" : ""));
      std::vector<Record> records;
      for (size_t i = 0; i < c.records; ++i) records.push_back(MakeRecord(static_cast<float>(i)));
      const ZEVABufferHandle buffer = BinaryAt80(BinaryFile("", c.count, records));
      ZEVASTLDatSectionRdr section(buffer, ZEVASTLFileFormatBinary);
      ZEVAResult result;
      // A count of 0xFFFFFFFF stands for more than 200 GB of records, so memory requested from the
      // unchecked count could throw here.
      EXPECT_NO_THROW(result = section.Read());
      const ZEVADynamicArray<ZEVASTLDatBody> bodies = section.GetSolidBodies();
      if (c.fits || !stringent) {
        // What the file holds is read, and not a record more.
        const size_t read = c.fits ? c.count : c.records;
        EXPECT_EQ(result, ZEVAResultCode::Success);
        ASSERT_EQ(bodies.Count(), 1u);
        EXPECT_EQ(bodies[0]->GetFacetCount(), read);
        // For 3 announced and 2 present without the stringent option, read is 2 and the buffer
        // ends at 84 + 100 = 184, the end of the file.
        EXPECT_EQ(buffer->GetPosition(), 84u + 50u * read);
        // Success does not imply completeness: surplus records, as in 2 for 3, leave IsComplete
        // false just as missing ones do.
        EXPECT_EQ(section.IsComplete(), c.count == c.records);
      } else {
        EXPECT_EQ(result, ZEVAResultCode::Failure);
        EXPECT_TRUE(bodies.IsEmpty());
        // Not one record was read for a count the file cannot hold.
        EXPECT_EQ(buffer->GetPosition(), 84u);
        EXPECT_FALSE(section.IsComplete());
      }
    }
  }
}

TEST_F(ReaderDataSectionTest, TheColourFormatReachesEveryRecord) {
  // 0x801F tells the formats apart: BGR takes the set top bit as valid and the low five bits as
  // blue, 31 * 8 = 248, while under RGB or an undetermined format the facet would have no colour.
  const ZEVABufferHandle buffer = BinaryAt80(BinaryFile("", {MakeRecord(1.0f, 0x801F), MakeRecord(2.0f, 0x801F)}));
  ZEVASTLDatSectionRdr section(buffer, ZEVASTLFileFormatBinary);
  EXPECT_EQ(section.GetColorFormat(), ZEVASTLColorFormatUndetermined);
  EXPECT_EQ(section.SetColorFormat(ZEVASTLColorFormatBGR), ZEVAResultCode::Success);
  ASSERT_EQ(section.ReadBinaryFile(), ZEVAResultCode::Success);
  const ZEVADynamicArray<ZEVASTLDatBody> bodies = section.GetSolidBodies();
  ASSERT_EQ(bodies.Count(), 1u);
  for (size_t i = 0; i < 2; ++i) {
    ZEVARGBColor color;
    bodies[0]->GetFacet(i)->GetColor(color);
    EXPECT_EQ(color, ZEVARGBColor(0, 0, 248, 0));
  }
  EXPECT_FALSE(section.AtLeastOneFacetHasDifferentColor());

  // A copy owns bodies of its own, equal to the original's.
  ZEVASTLDatSectionRdr copy(section);
  const ZEVADynamicArray<ZEVASTLDatBody> copied = copy.GetSolidBodies();
  ASSERT_EQ(copied.Count(), 1u);
  EXPECT_NE(copied[0], bodies[0]);
  EXPECT_EQ(copied[0]->GetFacetCount(), 2u);
  EXPECT_EQ(copy.GetColorFormat(), ZEVASTLColorFormatBGR);
}

TEST_F(ReaderDataSectionTest, BuffersOfTheWrongKind) {
  const std::string bytes = BinaryFile("", {MakeRecord(1.0f)});
  file_ = ZEVAFileHandle(new ZEVAFile(dir_.Write("data.stl", bytes).c_str()));
  ZEVASTLDatSectionRdr onBinary(ZEVABufferHandle(new ZEVADefaultBinaryBuffer(file_, false)), ZEVASTLFileFormatText);
  EXPECT_EQ(onBinary.Read(), ZEVAResultCode::Failure);
  // The 7s and the address 1 are markers that show whether a call wrote its outputs. On failure
  // ReadTextBuffer leaves them as they were, while ReadBinaryBuffer below clears them. The address
  // is only compared, not dereferenced.
  uint64_t count = 7, size = 7;
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(onBinary.ReadTextBuffer(count, data, size), ZEVAResultCode::Failure);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(data, reinterpret_cast<uint8_t*>(1));

  ZEVASTLDatSectionRdr onText(ZEVABufferHandle(new ZEVADefaultTxtBuffer(file_, false)), ZEVASTLFileFormatBinary);
  EXPECT_EQ(onText.Read(), ZEVAResultCode::Failure);
  ZEVAFileHandle none;
  EXPECT_EQ(onText.ReadBinaryBuffer(none, count, data, size), ZEVAResultCode::Failure);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data, nullptr);

  ZEVASTLDatSectionRdr noBuffer(ZEVABufferHandle(), ZEVASTLFileFormatText);
  EXPECT_EQ(noBuffer.Read(), ZEVAResultCode::Failure);
  EXPECT_TRUE(noBuffer.GetSolidBodies().IsEmpty());
}

TEST_F(ReaderDataSectionTest, ABinaryBufferWithoutStreamDeliversNothing) {
  const ZEVABufferHandle buffer = BinaryAt80(BinaryFile("", {MakeRecord(1.0f)}));
  ZEVASTLDatSectionRdr section(buffer, ZEVASTLFileFormatBinary);
  ZEVAFileHandle none;
  uint64_t count = 7, size = 7;
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(section.ReadBinaryBuffer(none, count, data, size), ZEVAResultCode::Failure);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
