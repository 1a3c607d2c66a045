// The kit's documents: what NewReadDocument and NewWriteDocument give the document (file, user
// options by their keys, the document's own state after ProcessUserOptions) and what it saves or
// reads with them; and every way they fail, each saying why.
#include "NewDocument.h"

#include "TestSupport.h"
#include "ZEVADocumentInformation.h"
#include "ZEVAFile.h"
#include "ZEVAOption.h"
#include "ZEVARGBColor.h"
#include "ZEVASTLDatBody.h"
#include "ZEVASTLDatFacet.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLEntryPoints.h"
#include "ZEVASTLOptionDoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using zevahost::MadeDocument;
using zevahost::ReadOptions;
using zevahost::WriteOptions;
using zevatest::TempDir;

// The value of a user option the document was given, or none.
std::optional<ZEVAValue> UserOption(const ZEVADocument& document, const char* key) {
  // A failed lookup and a null option both give no value, which lets the tables tell "not given"
  // from any value that was given, false included.
  ZEVAOption* option = nullptr;
  if (document.GetUserOption(ZEVAString(key), option).IsFailure() || !option) return std::nullopt;
  ZEVAValue value;
  option->GetValue(value);
  return value;
}

std::string FilePath(const ZEVADocument& document) {
  ZEVAFilePath path;
  const ZEVAFileHandle file = document.GetFileHandle();
  // A document without a file gives a text that no path matches, so a comparison fails with a
  // readable message.
  if (!file.IsValid() || file->GetFilePath(path).IsFailure()) return "(no file)";
  return path.GetPath();
}

// Changes the option shared by the whole process, so it also affects documents made later, until
// TearDown sets it back.
void SetProcessWideTranslation(bool on) { ZEVASTLOptionDoc::_pTranslateAttributes.load()->SetValue(ZEVAValue(on)); }
void SetProcessWideFlush(bool on) { ZEVASTLOptionDoc::_pFlushToDisk.load()->SetValue(ZEVAValue(on)); }

// One facet with a colour that survives the 5-bit channels, which the document then owns.
void AddRedFacet(ZEVASTLDocument& document) {
  auto* facet =
      new ZEVASTLDatFacet(ZEVAVector(0, 0, 1), ZEVAPoint3D(0, 0, 0), ZEVAPoint3D(1, 0, 0), ZEVAPoint3D(0, 1, 0));
  // 248 is 31 times 8, the largest 5-bit value shifted up by three bits, so reducing the channel
  // to 5 bits drops no set bit.
  ZEVARGBColor red(248, 0, 0, 255);
  ZEVARGBColor* given = &red;
  facet->SetColor(given);
  ZEVADynamicArray<ZEVASTLDatFacet> list;
  list.Add(facet);
  // An ASSERT in a helper leaves only the helper. The calling test is marked as failed but runs
  // on.
  ASSERT_EQ(0u, document.AddFacets(list).Code());
}

// Every test starts with the options as loading leaves them and no save mode from the
// environment, and puts back what the documents stored process-wide.
class NewDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading comes first, because the tests and helpers use the options that the plug-in holds.
    ASSERT_EQ(0u, ZEVASTLLoader());
    ::unsetenv("OMX_SAVE_MODE");
  }
  // Runs even when an ASSERT ended the test early, so a changed process-wide setting does not
  // reach the next test.
  void TearDown() override {
    SetProcessWideTranslation(true);
    SetProcessWideFlush(true);
  }

  // A new fixture object is made for each test, and with it a directory of its own.
  TempDir dir_;
};

// Follows the options along their whole way: what the kit gave the document by key, what the
// document made of it, and what the saved file then shows.
TEST_F(NewDocument, WriteOptionsReachTheDocumentAndItsSave) {
  struct Case {
    const char* name;
    WriteOptions options;
    bool processFlush;  // the process-wide default of flushing to the disk
    // What the document was given, by key; none where the kit must give nothing.
    std::optional<ZEVAValue> saveMode, precision, durable, translate;
    // What the document then does.
    ZEVASTLFileFormat form;
    ZEVASTLTextPrecision documentPrecision;
    bool flushes;
    bool colorHeader;  // a binary save announces colours
  };
  const ZEVAValue text(ZEVASTLOptionDoc::kSaveModeText), binary(ZEVASTLOptionDoc::kSaveModeBinary);
  const ZEVAValue asFloat(ZEVAString("float")), asDouble(ZEVAString("double"));
  const ZEVAValue yes(true), no(false);
  // The rows separate "not given" from "given". With the process not flushing, a document without
  // the option does not flush, while durable = true makes it flush. A precision with a binary save
  // is not passed on, so the document keeps double. A text save has no binary header and so never
  // expects the colour mark.
  const Case cases[] = {
      {"binary, the rest left to the document", {}, true, binary, {}, {}, {}, ZEVASTLFileFormatBinary,
       ZEVASTLTextPrecisionDouble, true, true},
      {"text", {.form = ZEVASTLFileFormatText}, true, text, {}, {}, {}, ZEVASTLFileFormatText,
       ZEVASTLTextPrecisionDouble, true, false},
      {"text at float precision", {.form = ZEVASTLFileFormatText, .precision = ZEVASTLTextPrecisionFloat}, true, text,
       asFloat, {}, {}, ZEVASTLFileFormatText, ZEVASTLTextPrecisionFloat, true, false},
      {"text at double precision", {.form = ZEVASTLFileFormatText, .precision = ZEVASTLTextPrecisionDouble}, true, text,
       asDouble, {}, {}, ZEVASTLFileFormatText, ZEVASTLTextPrecisionDouble, true, false},
      {"a precision is no option of a binary save", {.precision = ZEVASTLTextPrecisionFloat}, true, binary, {}, {}, {},
       ZEVASTLFileFormatBinary, ZEVASTLTextPrecisionDouble, true, true},
      {"not durable", {.durable = false}, true, binary, {}, no, {}, ZEVASTLFileFormatBinary,
       ZEVASTLTextPrecisionDouble, false, true},
      {"durable where the process does not flush", {.durable = true}, false, binary, {}, yes, {},
       ZEVASTLFileFormatBinary, ZEVASTLTextPrecisionDouble, true, true},
      {"durability left to the process", {}, false, binary, {}, {}, {}, ZEVASTLFileFormatBinary,
       ZEVASTLTextPrecisionDouble, false, true},
      {"without colour translation", {.translateColors = false}, true, binary, {}, {}, no, ZEVASTLFileFormatBinary,
       ZEVASTLTextPrecisionDouble, true, false},
      {"with colour translation", {.translateColors = true}, true, binary, {}, {}, yes, ZEVASTLFileFormatBinary,
       ZEVASTLTextPrecisionDouble, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are made again for each row, before the document is created, so that no row
    // depends on what an earlier one left behind.
    SetProcessWideFlush(c.processFlush);
    SetProcessWideTranslation(true);
    const std::string target = dir_.File("written.stl");
    MadeDocument<ZEVASTLDocument> made =
        zevahost::NewWriteDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateWriteDocument, target, c.options);
    ASSERT_TRUE(made) << made.why;
    EXPECT_EQ(0u, made.result);
    EXPECT_EQ("", made.why);
    ZEVASTLDocument& document = *made.document;
    EXPECT_TRUE(document.IsWriting());
    EXPECT_EQ(target, FilePath(document));
    // These compare optionals: a row with no value passes only if the document was given none.
    EXPECT_EQ(c.saveMode, UserOption(document, ZEVASTLOptionDoc::kSaveModeUserKey));
    EXPECT_EQ(c.precision, UserOption(document, ZEVASTLOptionDoc::kTextPrecisionUserKey));
    EXPECT_EQ(c.durable, UserOption(document, ZEVASTLOptionDoc::kFlushToDiskUserKey));
    EXPECT_EQ(c.translate, UserOption(document, ZEVASTLOptionDoc::kTranslateAttributesUserKey));
    EXPECT_EQ(c.form, document.GetFileFormat()) << "ProcessUserOptions ran";
    EXPECT_EQ(c.documentPrecision, document.GetTextPrecision());

    // The facet is coloured, so whether the header announces colours depends on the translation
    // option alone.
    AddRedFacet(document);
    ASSERT_EQ(0u, document.DoSave().Code());
    // Asked after the save, so it shows the setting the file handle was left with by a real save.
    EXPECT_EQ(c.flushes, document.GetFileHandle()->FlushesToDisk());
    const std::string bytes = zevatest::ReadFileText(target);
    if (c.form == ZEVASTLFileFormatText) {
      // A search backwards from position 0 can match only at the start, so the result 0 means that
      // the file begins with "solid".
      EXPECT_EQ(0u, bytes.rfind("solid", 0)) << bytes;
    } else {
      // 84 bytes of header and facet count plus 50 for the one facet make 134.
      EXPECT_EQ(84u + 50u, bytes.size());
      // Looks at the first 80 bytes alone, so bytes of the count or the facet cannot pass for the
      // mark.
      EXPECT_EQ(c.colorHeader, bytes.substr(0, 80).find("COLOR=") != std::string::npos) << bytes.substr(0, 80);
    }
  }
}

// The save mode is given as the user's option, so the environment still has the last word; a
// host asks the document for the form.
TEST_F(NewDocument, TheEnvironmentStillDecidesTheForm) {
  ::setenv("OMX_SAVE_MODE", "0", 1);
  // The variable is set just for this call and removed before the first ASSERT, so a failure
  // cannot leave it behind for other tests.
  MadeDocument<ZEVASTLDocument> made =
      zevahost::NewWriteDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateWriteDocument, dir_.File("env.stl"), {});
  ::unsetenv("OMX_SAVE_MODE");
  ASSERT_TRUE(made) << made.why;
  // The option and the form disagree on purpose: the kit gave binary as the user's option, while
  // the document settled on text.
  EXPECT_EQ(ZEVAValue(ZEVASTLOptionDoc::kSaveModeBinary),
            UserOption(*made.document, ZEVASTLOptionDoc::kSaveModeUserKey));
  EXPECT_EQ(ZEVASTLFileFormatText, made.document->GetFileFormat());
}

TEST_F(NewDocument, ReadOptionsReachTheDocumentAndItsRead) {
  // A binary file whose one facet carries a colour.
  const std::string path = dir_.File("red.stl");
  {
    // Written in its own block, so the writing document is released before the file is read. The
    // translation is switched on explicitly, so the colour is in the file whatever the process
    // holds.
    MadeDocument<ZEVASTLDocument> writing =
        zevahost::NewWriteDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateWriteDocument, path, {.translateColors = true});
    ASSERT_TRUE(writing) << writing.why;
    AddRedFacet(*writing.document);
    ASSERT_EQ(0u, writing.document->DoSave().Code());
  }
  struct Case {
    const char* name;
    ReadOptions options;
    bool processWide;  // the process-wide colour translation before the document is made
    std::optional<ZEVAValue> translate;
    bool colored;
  };
  // Without an option the process decides; with one, the option wins in both directions. The last
  // two rows set the two against each other to show it.
  const Case cases[] = {
      {"left to the process, which translates", {}, true, {}, true},
      {"left to the process, which does not", {}, false, {}, false},
      {"on, where the process does not translate", {.translateColors = true}, false, ZEVAValue(true), true},
      {"off, where the process translates", {.translateColors = false}, true, ZEVAValue(false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetProcessWideTranslation(c.processWide);
    MadeDocument<ZEVASTLDocument> made =
        zevahost::NewReadDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateReadDocument, path, c.options);
    ASSERT_TRUE(made) << made.why;
    EXPECT_EQ(0u, made.result);
    ZEVASTLDocument& document = *made.document;
    EXPECT_TRUE(document.IsReading());
    EXPECT_EQ(path, FilePath(document));
    EXPECT_EQ(c.translate, UserOption(document, ZEVASTLOptionDoc::kTranslateAttributesUserKey));
    EXPECT_EQ(std::nullopt, UserOption(document, ZEVASTLOptionDoc::kSaveModeUserKey)) << "a read has no save mode";
    // The document took its translation when it was made: what the process holds later is not its.
    SetProcessWideTranslation(!c.colored);
    // Asked for after the process-wide setting was turned to the opposite of what this row
    // expects, so a document that looked there again would give the wrong colour.
    const ZEVADynamicArray<ZEVASTLDatBody> bodies = document.GetAllSolidBodies();
    // The counts are asserted because the checks below index the first body and its first facet.
    ASSERT_EQ(1u, bodies.Count());
    ASSERT_EQ(1u, bodies[0]->GetFacetCount());
    EXPECT_EQ(c.colored, bodies[0]->GetFacet(0)->HasColor());
    // When the colour is not translated, the document has no colour format either, and reports it
    // as undetermined.
    EXPECT_EQ(c.colored ? ZEVASTLColorFormatRGB : ZEVASTLColorFormatUndetermined, document.GetColorFormat());
  }
}

// A host loads the header information with the document; a file that is not there is no failure
// of the kit's, but of the read, which says so.
TEST_F(NewDocument, AReadingDocumentHasItsHeaderInformationAndAMissingFileFailsOnlyItsRead) {
  struct Case {
    const char* name;
    bool exists;
  };
  for (const Case& c : {Case{"a file", true}, Case{"no file", false}}) {
    SCOPED_TRACE(c.name);
    // A solid without facets is enough here, as a read of it still succeeds. The other path is
    // never written.
    const std::string path = c.exists ? dir_.Write("part.stl", std::string_view("solid part\nendsolid part\n"))
                                      : dir_.File("gone.stl");
    MadeDocument<ZEVASTLDocument> made = zevahost::NewReadDocumentAs<ZEVASTLDocument>(&ZEVASTLCreateReadDocument, path);
    // Holds for both rows: making the document does not fail because the file is missing.
    ASSERT_TRUE(made) << made.why;
    ZEVADocumentInformation* header = nullptr;
    ASSERT_TRUE(made.document->GetFileHeader(header).IsSuccess()) << "DoLoadHeader ran";
    ZEVAValue name;
    ASSERT_TRUE(header->GetValueEntry(ZEVADocumentInformation::FILE_NAME, name).IsSuccess());
    // The name is expected for the missing file too, so it follows from the path and not from the
    // contents.
    EXPECT_TRUE(name == ZEVAValue(ZEVAString(c.exists ? "part.stl" : "gone.stl")));
    ZEVAString date;
    // A modification date can exist only for a file that does, so this entry tells the two rows
    // apart.
    EXPECT_EQ(c.exists, header->GetTextEntry(ZEVADocumentInformation::MODIFICATION_DATE, date).IsSuccess());
    const uint8_t* data = nullptr;
    uint64_t size = 0, count = 0;
    // The missing file shows up here, at the first call that needs the facets.
    EXPECT_EQ(c.exists ? ZEVAResultCode::Success : ZEVAResultCode::FileNotFound,
              made.document->GetFacetBuffer(data, size, count).Code());
  }
}

// Factories and documents that fail, for the failure table.
int destroyedDocuments = 0;

// Counts in a variable of the file and not through a reference, because a factory is a plain
// function and has no place for a counter of the test.
class CountedDocument : public ZEVADocument {
 public:
  CountedDocument() : ZEVADocument(true, true) {}
  ~CountedDocument() override { ++destroyedDocuments; }
};

// A document whose options never take, as when the plug-in runs out of memory in that step.
class RefusingDocument : public CountedDocument {
 public:
  // Fires an error before it fails, so the table can check that the event reaches the host's
  // capture along with the result.
  ZEVAResult ProcessUserOptions() override {
    ZEVAErrorEvent::Fire("Unable to process user options.\n");
    return ZEVAResultCode::Failure;
  }
};

// Does what a factory does: it makes the document and raises it to the one reference the caller
// takes over. The result is returned as given, so a factory can report failure and still hand out
// a document.
template <class Document>
uint32_t Hand(ZEVADocument** document, uint32_t result) {
  *document = new Document;
  (*document)->RaiseReference();
  return result;
}

uint32_t MakesNone(ZEVADocument** document) {
  *document = nullptr;
  return ZEVAResultCode::NoDocument;
}
// Reports success with a null document, so a caller that looked at the code alone would go on with
// nothing.
uint32_t SucceedsWithNone(ZEVADocument** document) {
  *document = nullptr;
  return ZEVAResultCode::Success;
}
// The code says failure, but the document is real and holds a reference that the kit has to lower.
uint32_t FailsYetHandsOne(ZEVADocument** document) { return Hand<CountedDocument>(document, ZEVAResultCode::Failure); }
uint32_t MakesARefusingOne(ZEVADocument** document) {
  return Hand<RefusingDocument>(document, ZEVAResultCode::Success);
}

TEST_F(NewDocument, EveryFailureGivesNoDocumentACodeAndWhy) {
  constexpr char kNoDocument[] = "the plug-in made no document";
  constexpr char kOptionsRefused[] = "the plug-in did not take the document's options";
  struct Case {
    const char* name;
    zevahost::DocumentFactory factory;
    uint32_t result;
    const char* why;
    int destroyed;  // documents the kit released
    std::vector<std::string> errors;
  };
  // With no document and no failure code from the factory, the result still has to be NoDocument,
  // as the rows without a factory and with an empty success show. The last two rows hand a
  // document out and expect exactly one destruction.
  const Case cases[] = {
      {"no factory", nullptr, ZEVAResultCode::NoDocument, kNoDocument, 0, {}},
      {"a factory that makes none", &MakesNone, ZEVAResultCode::NoDocument, kNoDocument, 0, {}},
      {"a factory that succeeds with none", &SucceedsWithNone, ZEVAResultCode::NoDocument, kNoDocument, 0, {}},
      {"a factory that fails yet hands one out", &FailsYetHandsOne, ZEVAResultCode::Failure, kNoDocument, 1, {}},
      {"a document that refuses its options", &MakesARefusingOne, ZEVAResultCode::Failure, kOptionsRefused, 1,
       {"Unable to process user options.\n"}},
  };
  const std::string path = dir_.File("never.stl");
  // Lets one table run through both functions. The lambdas capture nothing, so they convert to
  // function pointers, and they leave the options at their defaults, which a pointer to the
  // functions themselves could not do.
  struct Step {
    const char* name;
    MadeDocument<> (*make)(zevahost::DocumentFactory, const std::string&);
  };
  const Step steps[] = {
      {"NewReadDocument",
       [](zevahost::DocumentFactory f, const std::string& p) { return zevahost::NewReadDocument(f, p); }},
      {"NewWriteDocument",
       [](zevahost::DocumentFactory f, const std::string& p) { return zevahost::NewWriteDocument(f, p); }},
  };
  for (const Step& step : steps) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(step.name) + ", " + c.name);
      // The counter belongs to the whole file, so it is set back before each of the ten runs.
      destroyedDocuments = 0;
      // Takes the events of this run. Rows that expect no error compare with an empty list, so an
      // unexpected error fails them as well.
      zevahost::EventCapture events;
      const MadeDocument<> made = step.make(c.factory, path);
      EXPECT_FALSE(made);
      EXPECT_EQ(nullptr, made.document.Get());
      EXPECT_EQ(c.result, made.result);
      EXPECT_EQ(c.why, made.why);
      EXPECT_EQ(c.destroyed, destroyedDocuments) << "whatever was handed out is released, once";
      EXPECT_EQ(c.errors, events.Texts(ZEVAEventKind::Error));
    }
  }
  // The factory alone never runs the options: a refusing document comes back whole.
  destroyedDocuments = 0;
  // CreateDocument stops after the factory, so the document that would refuse its options is
  // returned with the result 0 and no reason.
  MadeDocument<> bare = zevahost::CreateDocument(&MakesARefusingOne);
  ASSERT_TRUE(bare);
  EXPECT_EQ(0u, bare.result);
  EXPECT_EQ("", bare.why);
  EXPECT_EQ(1u, bare.document->GetReferenceCount());
  EXPECT_FALSE(zevahost::CreateDocument(&MakesNone));
  // Lowers the one reference, so the counter goes from 0 to 1. The call with MakesNone before it
  // made no document and adds nothing.
  bare.document.Reset();
  EXPECT_EQ(1, destroyedDocuments);
  EXPECT_FALSE(std::filesystem::exists(path)) << "no step writes the file";
}

TEST_F(NewDocument, TheBareFactoryGivesADocumentWithNeitherFileNorOptions) {
  // As turns the result for the base class into one for ZEVASTLDocument. It is called on the
  // temporary itself, so no second handle to the document remains.
  MadeDocument<ZEVASTLDocument> made = zevahost::CreateDocument(&ZEVASTLCreateWriteDocument).As<ZEVASTLDocument>();
  ASSERT_TRUE(made) << made.why;
  EXPECT_FALSE(made.document->GetFileHandle().IsValid());
  // The save mode is the option NewWriteDocument gives even with default options, so its absence
  // shows that the bare factory adds none.
  EXPECT_EQ(std::nullopt, UserOption(*made.document, ZEVASTLOptionDoc::kSaveModeUserKey));
  EXPECT_EQ(1u, made.document->GetReferenceCount()) << "the caller holds the factory's one reference";
}

}  // namespace
