// What the document's reads keep and hand out across calls: fresh reads, earlier results that
// stay valid, the colour flag, writing documents.
#include "ReaderTestSupport.h"

#include "ZEVAFile.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace readertest;

// Calls the reading functions of one document several times while the file under its path is
// rewritten in between. A read goes back to the file and can change the format and the colour flag
// that the document reports, whereas bodies and buffers already handed out keep their content. The
// tests therefore depend on the order of writes and reads, and hold on to earlier results to
// compare them after a later read, even a failed one. The last test makes the same calls on a
// document opened for writing.
class ReaderDocumentTest : public ::testing::Test {
 protected:
  OptionScope options_;
  zevatest::TempDir dir_;
  // The header gives the RGB format and the default colour (1, 2, 3, 4). The facets are red, green
  // and red, so the colour flag comes out true. The whole is 84 + 3 * 50 = 234 bytes long.
  const std::string coloured_ =
      BinaryFile("COLOR=\x01\x02\x03\x04", {MakeRecord(1.0f, 0x001F), MakeRecord(2.0f, 0x03E0), MakeRecord(3.0f, 0x001F)});
  const std::string text_ = "solid t\n" + TextFacet(MakeRecord(1.0f)) + "endsolid t\n";
};

TEST_F(ReaderDocumentTest, EveryCallReadsTheFileAnewAndEarlierBodiesStay) {
  const std::string path = dir_.Write("a.stl", coloured_);
  STLDocument document = NewReadDocument(path);
  const ZEVADynamicArray<ZEVASTLDatBody> first = document->GetAllSolidBodies();
  ASSERT_EQ(first.Count(), 1u);
  dir_.Write("a.stl", text_);
  const ZEVADynamicArray<ZEVASTLDatBody> second = document->GetAllSolidBodies();
  ASSERT_EQ(second.Count(), 1u);
  EXPECT_NE(first[0], second[0]);
  EXPECT_EQ(document->GetFileFormat(), ZEVASTLFileFormatText);
  EXPECT_EQ(second[0]->GetSolidBodyName().ToUtf8(), "t");
  // The first read's bodies are still there, with their facets.
  ASSERT_EQ(first[0]->GetFacetCount(), 3u);
  ZEVAVector normal;
  first[0]->GetFacet(2)->GetNormal(normal);
  EXPECT_EQ(normal.x(), MakeRecord(3.0f).values[0]);
}

TEST_F(ReaderDocumentTest, GetFacetsReadsButHandsOutTheDocumentsOwnList) {
  const std::string path = dir_.Write("t.stl", text_);
  STLDocument document = NewReadDocument(path);
  // Before any read the format is binary, so the change to text below is the evidence that
  // GetFacets did read the file, although its one facet is not in the returned list.
  ASSERT_EQ(document->GetFileFormat(), ZEVASTLFileFormatBinary);
  EXPECT_TRUE(document->GetFacets().IsEmpty());
  EXPECT_EQ(document->GetFileFormat(), ZEVASTLFileFormatText);
}

TEST_F(ReaderDocumentTest, EarlierBuffersStayValid) {
  const std::string path = dir_.Write("a.stl", coloured_);
  STLDocument document = NewReadDocument(path);
  const BufferReading first = ReadBuffer(*document);
  ASSERT_EQ(first.result, ZEVAResultCode::Success);
  const BufferReading second = ReadBuffer(*document);
  ASSERT_EQ(second.result, ZEVAResultCode::Success);
  EXPECT_NE(first.data, second.data);
  // From byte 84 on the file consists of its records, here 150 bytes, and the buffer has to match
  // them unchanged, attribute words included.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data), first.size), coloured_.substr(84));

  // A failed read leaves the arguments alone, and what was handed out before stays readable.
  dir_.Write("a.stl", coloured_.substr(0, 60));
  const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
  // GetFacetBuffer takes size before count, while the section reader's ReadBinaryBuffer takes
  // count first. Both are uint64_t, so a swap would compile.
  uint64_t size = 7, count = 7;
  EXPECT_EQ(document->GetFacetBuffer(data, size, count), ZEVAResultCode::Failure);
  EXPECT_EQ(data, reinterpret_cast<const uint8_t*>(1));
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second.data), second.size), coloured_.substr(84));
}

TEST_F(ReaderDocumentTest, TheColourFlagFollowsTheLastRead) {
  const std::string path = dir_.Write("a.stl", coloured_);
  STLDocument document = NewReadDocument(path);
  const BufferReading buffer = ReadBuffer(*document);
  EXPECT_FALSE(buffer.differentColorBefore);
  EXPECT_TRUE(buffer.differentColorAfter);
  EXPECT_EQ(document->GetColorFormat(), ZEVASTLColorFormatRGB);

  // Both facets are now red, (248, 0, 0, 0), and the default colour is still (1, 2, 3, 4). The
  // flag goes back to false, so it compares facets with one another and not with the default.
  dir_.Write("a.stl", BinaryFile("COLOR=\x01\x02\x03\x04", {MakeRecord(1.0f, 0x001F), MakeRecord(2.0f, 0x001F)}));
  EXPECT_EQ(document->GetAllSolidBodies().Count(), 1u);
  EXPECT_FALSE(document->AtLeastOneFacetHasDifferentColor());
  dir_.Write("a.stl", coloured_);
  EXPECT_EQ(ReadBuffer(*document).differentColorAfter, true);
  // The flag is already true at this point, so this shows just that PopulateEntities does not lose
  // it.
  EXPECT_EQ(document->PopulateEntities(), ZEVAResultCode::Success);
  EXPECT_TRUE(document->AtLeastOneFacetHasDifferentColor());
}

TEST_F(ReaderDocumentTest, AHeaderThatCannotBeReadKeepsTheEarlierColours) {
  const std::string path = dir_.Write("a.stl", coloured_);
  STLDocument document = NewReadDocument(path);
  ASSERT_EQ(document->GetAllSolidBodies().Count(), 1u);
  // Forty bytes are less than the 80-byte header. The colours seen below come from the read before
  // and say nothing about the file now on disk.
  dir_.Write("a.stl", coloured_.substr(0, 40));
  const BodyReading reading = ReadBodies(*document);
  EXPECT_EQ(Texts(reading.events, ZEVAEventKind::Message), std::vector<std::string>{kHeaderSectionMessage});
  EXPECT_EQ(reading.colorFormat, ZEVASTLColorFormatRGB);
  EXPECT_EQ(reading.defaultColor, ZEVARGBColor(1, 2, 3, 4));
}

TEST_F(ReaderDocumentTest, AWritingDocumentReadsNothing) {
  const std::string path = dir_.Write("a.stl", coloured_);
  STLDocument document = zevatest::NewWriteDocument(path, ZEVASTLFileFormatBinary);
  // The capture begins once the document exists, so it covers the reading calls alone. They
  // decline in different ways: with an empty list, with Failure and size untouched, or, in
  // PopulateEntities, with Success.
  zevahost::EventCapture events;
  const uint8_t* data = nullptr;
  uint64_t size = 7, count = 7;
  EXPECT_TRUE(document->GetAllSolidBodies().IsEmpty());
  EXPECT_EQ(document->GetFacetBuffer(data, size, count), ZEVAResultCode::Failure);
  EXPECT_EQ(size, 7u);
  EXPECT_TRUE(document->GetFacets().IsEmpty());
  EXPECT_EQ(document->PopulateEntities(), ZEVAResultCode::Success);
  EXPECT_FALSE(document->AtLeastOneFacetHasDifferentColor());
  EXPECT_EQ(document->GetColorFormat(), ZEVASTLColorFormatUndetermined);
  EXPECT_TRUE(events.Events().empty());
}

}  // namespace
