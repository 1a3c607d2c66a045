// The document's own operations that a representation library calls (it links the plug-in):
// facets, the default colour and the facet buffer, with their ownership. The documents still
// come from the factories found by name in the loaded plug-in. Under AddressSanitizer these tests
// also show that whatever the document owns is released exactly once.
#include "PluginLibrary.h"

#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLDocument.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using zevatest::DocumentHandle;
using zevatest::NewDocument;
using zevatest::Plugin;

// The cast is unchecked. It holds because the documents passed in come from this plug-in's
// factories, which make ZEVASTLDocument objects.
ZEVASTLDocument& AsSTL(const DocumentHandle<>& document) { return *static_cast<ZEVASTLDocument*>(document.Get()); }

// Puts the whole facet in the plane at the given x, so that x alone identifies it when order is
// checked later. The caller gets a bare pointer and must hand it to a document, which then
// releases it.
ZEVASTLDatFacet* NewFacet(double x) {
  return new ZEVASTLDatFacet(ZEVAVector(0, 0, 1), ZEVAPoint3D(x, 0, 0), ZEVAPoint3D(x, 1, 0), ZEVAPoint3D(x, 0, 1));
}

double FirstX(const ZEVASTLDatFacet* facet) {
  ZEVAPoint3D a, b, c;
  facet->GetVertices(a, b, c);
  return a.x();
}

// A facet buffer as the document takes it: allocated with new[], count records of 50 bytes.
uint8_t* NewBuffer(uint64_t count, uint8_t fill) {
  // 50 bytes a record: two records take 100 bytes, three take 150, and these are the sizes the
  // tests pass along with the counts.
  auto* data = new uint8_t[count * 50];
  std::memset(data, fill, count * 50);
  return data;
}

// Loads the plug-in and runs its loader before each test, which puts the process-wide options back
// to their defaults. A failed assertion here skips the test body, so the tests use the entry
// points without checking them again.
class Document : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Plugin().Complete()) << Plugin().error;
    ASSERT_EQ(0u, Plugin().loader());
  }
};

TEST_F(Document, TheFactoriesFoundByNameAreTheLinkedOnes) {
  // Equal addresses show that dlopen returned the image this program is linked with. With a second
  // copy in the process, the linked class and the factories would belong to different images.
  EXPECT_EQ(reinterpret_cast<void*>(&ZEVASTLCreateReadDocument), reinterpret_cast<void*>(Plugin().createRead));
  EXPECT_EQ(reinterpret_cast<void*>(&ZEVASTLCreateWriteDocument), reinterpret_cast<void*>(Plugin().createWrite));
}

// A document class derived outside the plug-in, here in the test program.
class DerivedDocument : public ZEVASTLDocument {
 public:
  DerivedDocument() : ZEVASTLDocument(true, false) {}
};

TEST_F(Document, ADocumentDerivedElsewhereLoadsThePluginsSiblings) {
  ZEVAHandle<DerivedDocument> document(new DerivedDocument);
  const std::filesystem::path plugin(ZEVASTL_PLUGIN_PATH);
  // The folder is that of the plug-in, although the most derived class lives in the test program.
  // canonical removes links and relative parts, so both sides are spelt alike.
  EXPECT_EQ(std::filesystem::canonical(plugin.parent_path()).string(), document->GetRepresentationFolder());
  ZEVARepType visualization("Visualization");
  ZEVAExportRepresentation* representation = nullptr;
  EXPECT_EQ(0u, document->GetQuorvalExportRep(visualization, representation).Code())
      << "the library beside the plug-in, not one beside this program";
  // Takes charge of the object the call handed out, so it is released at the end of the test.
  ZEVAHandle<ZEVAExportRepresentation> owner(representation);
  EXPECT_NE(nullptr, representation);
}

TEST_F(Document, ANewDocumentHoldsNothing) {
  for (auto factory : {Plugin().createRead, Plugin().createWrite}) {
    DocumentHandle<> document = NewDocument(factory);
    ASSERT_NE(nullptr, document.Get());
    ZEVASTLDocument& stl = AsSTL(document);
    SCOPED_TRACE(stl.IsReading() ? "reading" : "writing");
    EXPECT_EQ(ZEVASTLFileFormatBinary, stl.GetFileFormat());
    EXPECT_EQ(ZEVASTLColorFormatUndetermined, stl.GetColorFormat());
    EXPECT_FALSE(stl.AtLeastOneFacetHasDifferentColor());
    // Filled with other components beforehand, so the check below shows that GetDefaultColor wrote
    // to it.
    ZEVARGBColor color(1, 2, 3, 4);
    EXPECT_TRUE(stl.GetDefaultColor(color).IsSuccess());
    EXPECT_FALSE(color.IsValid()) << "the default colour starts not valid";
  }
  // The facet list is asked for on a writing document only, where GetFacets returns the list
  // without going to the file.
  DocumentHandle<> writing = NewDocument(Plugin().createWrite);
  EXPECT_EQ(0u, zevaArrayCount(AsSTL(writing).GetFacets()));
}

TEST_F(Document, TheDefaultColourIsKeptAsGiven) {
  DocumentHandle<> document = NewDocument(Plugin().createWrite);
  ZEVASTLDocument& stl = AsSTL(document);
  EXPECT_TRUE(stl.SetDefaultColor(ZEVARGBColor(10, 20, 30, 40)).IsSuccess());
  ZEVARGBColor color;
  stl.GetDefaultColor(color);
  EXPECT_TRUE(color == ZEVARGBColor(10, 20, 30, 40));
  // A default-constructed colour is not valid, and storing it takes the default colour away again.
  stl.SetDefaultColor(ZEVARGBColor());
  stl.GetDefaultColor(color);
  EXPECT_FALSE(color.IsValid());
}

TEST_F(Document, AddFacetsAppendsInOrderAndTheDocumentOwnsThem) {
  for (auto factory : {Plugin().createWrite, Plugin().createRead}) {
    DocumentHandle<> document = NewDocument(factory);
    ZEVASTLDocument& stl = AsSTL(document);
    SCOPED_TRACE(stl.IsReading() ? "reading" : "writing");
    ZEVADynamicArray<ZEVASTLDatFacet> empty;
    EXPECT_EQ(0u, stl.AddFacets(empty).Code());

    ZEVADynamicArray<ZEVASTLDatFacet> two, three;
    // The x values 1 to 5 run on across both lists, so facet i of the document must have x = i +
    // 1.
    for (double x : {1, 2}) two.Add(NewFacet(x));
    for (double x : {3, 4, 5}) three.Add(NewFacet(x));
    EXPECT_EQ(0u, stl.AddFacets(two).Code());
    EXPECT_EQ(0u, stl.AddFacets(three).Code());
    // Both the caller's list and the document now hold the same pointers, but only the document
    // releases the facets. The caller must not delete them, and the list going out of scope leaves
    // them alone.
    EXPECT_EQ(2u, two.Count()) << "the caller's list is not emptied";
    // For a reading document only the result codes and, under AddressSanitizer, the release of the
    // facets are checked.
    if (stl.IsWriting()) {
      const ZEVADynamicArray<ZEVASTLDatFacet>& facets = stl.GetFacets();
      ASSERT_EQ(5u, facets.Count());
      for (size_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<double>(i + 1), FirstX(facets[i]));
      EXPECT_EQ(two[0], facets[0]) << "the same facets, not copies";
      EXPECT_EQ(three[2], facets[4]);
    }
  }
}

TEST_F(Document, AddFacetsTakesNullPointersAndLargeLists) {
  DocumentHandle<> document = NewDocument(Plugin().createWrite);
  ZEVASTLDocument& stl = AsSTL(document);
  ZEVADynamicArray<ZEVASTLDatFacet> first;
  first.Add(nullptr);
  first.Add(NewFacet(1));
  stl.AddFacets(first);
  ZEVADynamicArray<ZEVASTLDatFacet> many;
  for (int i = 0; i < 1000; ++i) many.Add(NewFacet(i));
  stl.AddFacets(many);
  // 2 + 1000 facets make 1002. Index 1001 is the last of the second list, many[999], whose x is
  // 999. The null pointer keeps its place at index 0, so code that walks the list must expect
  // null.
  ASSERT_EQ(1002u, stl.GetFacets().Count());
  EXPECT_EQ(nullptr, stl.GetFacets()[0]);
  EXPECT_EQ(999.0, FirstX(stl.GetFacets()[1001]));
}

TEST_F(Document, GetFacetsOfAWritingDocumentIsTheListItselfAndLeavesTheFileAlone) {
  zevatest::TempDir dir;
  zevahost::EventCapture events;
  DocumentHandle<> document = NewDocument(Plugin().createWrite);
  ZEVASTLDocument& stl = AsSTL(document);
  // The path names a file that does not exist. An attempt to read it could raise an event, and an
  // attempt to write it would create it; both are checked below.
  stl.SetFileHandle(ZEVAFileHandle(new ZEVAFile(dir.File("absent.stl").c_str())));
  ZEVADynamicArray<ZEVASTLDatFacet>& list = stl.GetFacets();
  EXPECT_EQ(&list, &stl.GetFacets());
  list.Add(NewFacet(7));
  EXPECT_EQ(1u, stl.GetFacets().Count()) << "a change to the list is a change to the document's";
  EXPECT_TRUE(events.Events().empty());
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent.stl")));
}

TEST_F(Document, SetFacetBufferTwiceKeepsTheSecond) {
  DocumentHandle<> document = NewDocument(Plugin().createWrite);
  ZEVASTLDocument& stl = AsSTL(document);
  // The document owns this buffer from here on and has to release it when the second one replaces
  // it.
  EXPECT_EQ(0u, stl.SetFacetBuffer(NewBuffer(2, 0x11), 100, 2).Code());
  uint8_t* second = NewBuffer(3, 0x22);
  EXPECT_EQ(0u, stl.SetFacetBuffer(second, 150, 3).Code());
  // The same buffer again must not be released while it is kept.
  EXPECT_EQ(0u, stl.SetFacetBuffer(second, 150, 3).Code());
  // Offset 149 is the last byte of three records. Reading it after the same pointer was passed
  // twice touches freed memory if the document released the buffer it was keeping.
  EXPECT_EQ(0x22, second[149]);
}

TEST_F(Document, SetFacetBufferOnAReadingDocumentTakesNothing) {
  DocumentHandle<> document = NewDocument(Plugin().createRead);
  // The smart pointer stays the owner because the call is refused. A document that kept the buffer
  // all the same would cause a second release.
  std::unique_ptr<uint8_t[]> data(NewBuffer(1, 0x33));
  EXPECT_EQ(0x1000001u, AsSTL(document).SetFacetBuffer(data.get(), 50, 1).Code());
  EXPECT_EQ(0x33, data[49]) << "the caller still owns the data";
}

TEST_F(Document, GetFacetBufferOnAWritingDocumentFailsAndLeavesTheArguments) {
  DocumentHandle<> document = NewDocument(Plugin().createWrite);
  ZEVASTLDocument& stl = AsSTL(document);
  // A buffer is present, so the failure below comes from the document being a writing one and not
  // from having nothing to return.
  stl.SetFacetBuffer(NewBuffer(2, 0x44), 100, 2);
  const uint8_t marker = 0;
  // The three arguments start with recognisable values, which must still be there after the failed
  // call.
  const uint8_t* data = &marker;
  uint64_t size = 7, count = 9;
  EXPECT_EQ(0x1000001u, stl.GetFacetBuffer(data, size, count).Code());
  EXPECT_EQ(&marker, data);
  EXPECT_EQ(7u, size);
  EXPECT_EQ(9u, count);
}

}  // namespace
