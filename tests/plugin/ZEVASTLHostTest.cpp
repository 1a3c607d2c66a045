// The plug-in as a host meets it: loaded with dlopen, entry points found by name, documents driven
// only through the document base and released with LowerReference. This program does not link
// the plug-in; it sees the document class only through the inline accessors of its header.
#include "PluginLibrary.h"

#include "EventCapture.h"
#include "ZEVADocument.h"
#include "ZEVADocumentInformation.h"
#include "ZEVAFile.h"
#include "ZEVAOption.h"
#include "ZEVARepType.h"
#include "ZEVARepresentation.h"
#include "ZEVASTLDocument.h"
#include "ZEVASTLOptionDoc.h"
#include "ZEVAUtilities.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using zevatest::DocumentHandle;
using zevatest::NewDocument;
using zevatest::Plugin;
using zevatest::TempDir;

// The variable is looked up anew on each ProcessUserOptions call: the tests change it between
// documents within one process.
constexpr char kSaveModeVariable[] = "OMX_SAVE_MODE";

// The inline accessors of the document class; nothing of the plug-in is linked for them.
const ZEVASTLDocument& AsSTL(const DocumentHandle<>& document) {
  return *static_cast<const ZEVASTLDocument*>(document.Get());
}

ZEVAOption* ProcessWide(const char* name) { return ZEVAInternalOptionManager::FindOption(ZEVAString(name)); }

// Keeps the order of the list, so comparing the result also checks the order of the types.
std::vector<std::string> Names(const ZEVARepTypes& types) {
  std::vector<std::string> names;
  for (size_t i = 0; i < types.Count(); ++i) names.push_back(types[i].GetName().ToUtf8());
  return names;
}

// Sets or clears the save-mode variable for one test and puts it back afterwards.
class SaveModeVariable {
 public:
  explicit SaveModeVariable(const char* value) {
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has run.
    if (const char* old = std::getenv(kSaveModeVariable)) saved_ = old;
    Set(value);
  }
  ~SaveModeVariable() { Set(saved_ ? saved_->c_str() : nullptr); }
  // Static, so a test can change the variable again and again while the fixture's object still
  // holds the value to restore. Null removes the variable, which differs from setting it to an
  // empty text.
  static void Set(const char* value) {
    if (value) ::setenv(kSaveModeVariable, value, 1);
    else ::unsetenv(kSaveModeVariable);
  }

 private:
  std::optional<std::string> saved_;
};

// Each test starts with the save-mode variable unset and the options at their defaults, and the
// loader runs once more afterwards so that no changed option reaches the next test.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Plugin().Complete()) << Plugin().error;
    // Every test starts from the options as loading leaves them.
    ASSERT_EQ(0u, Plugin().loader());
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and then the loader pointer may be null.
    if (Plugin().Complete()) Plugin().loader();
  }

  // As a member it is built before SetUp and destroyed after TearDown, so the variable stays under
  // the test's control for both loader calls as well.
  SaveModeVariable variable_{nullptr};
};

TEST_F(Host, EntryPointsAnswerAndTheLoaderRegistersTheOptions) {
  EXPECT_EQ(1, Plugin().marker());
  // The unloader leaves the options registered: both are still found by name below.
  EXPECT_EQ(0u, Plugin().unloader());
  ZEVAOption* saveMode = ProcessWide(ZEVAOptionName::XGeneric_SaveMode);
  ZEVAOption* translate = ProcessWide(ZEVAOptionName::TranslateAttributes);
  ASSERT_NE(nullptr, saveMode);
  ASSERT_NE(nullptr, translate);
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(saveMode));
  EXPECT_TRUE(ZEVAOptionUtils::GetBoolValue(translate));
  // Moved off the default so that the second loader call has something to restore.
  saveMode->SetValue(ZEVAValue(int32_t{0}));
  ASSERT_EQ(0u, Plugin().loader());
  EXPECT_EQ(saveMode, ProcessWide(ZEVAOptionName::XGeneric_SaveMode)) << "loading again keeps the objects";
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(saveMode));
}

TEST_F(Host, FactoriesHandOutIndependentReadingAndWritingDocuments) {
  zevahost::MadeDocument<> madeReading = zevahost::CreateDocument(Plugin().createRead);
  zevahost::MadeDocument<> madeWriting = zevahost::CreateDocument(Plugin().createWrite);
  ASSERT_EQ(0u, madeReading.result);
  ASSERT_EQ(0u, madeWriting.result);
  // Moved rather than copied: a second handle left behind in madeReading would make the reference
  // count below 2 instead of 1.
  const DocumentHandle<> reading = std::move(madeReading.document);
  const DocumentHandle<> writing = std::move(madeWriting.document);
  ASSERT_NE(nullptr, reading.Get());
  ASSERT_NE(nullptr, writing.Get());
  EXPECT_NE(reading.Get(), writing.Get());
  EXPECT_TRUE(reading->IsReading());
  EXPECT_FALSE(reading->IsWriting());
  EXPECT_FALSE(writing->IsReading());
  EXPECT_TRUE(writing->IsWriting());
  EXPECT_EQ(1u, reading->GetReferenceCount()) << "the host holds the one reference";

  for (const DocumentHandle<>* document : {&reading, &writing}) {
    SCOPED_TRACE((*document)->IsReading() ? "reading" : "writing");
    // Starts with another text so that the check shows GetType replaced it.
    ZEVAString type("untouched");
    EXPECT_TRUE((*document)->GetType(type).IsSuccess());
    EXPECT_EQ("STL", type.ToUtf8());
    EXPECT_TRUE((*document)->IsThreadSafe());
    const ZEVASTLDocument& stl = AsSTL(*document);
    EXPECT_EQ(ZEVASTLFileFormatBinary, stl.GetFileFormat());
    EXPECT_EQ(ZEVASTLColorFormatUndetermined, stl.GetColorFormat());
    EXPECT_EQ(ZEVASTLByteAlignmentDefault, stl.GetByteAlignment());
    EXPECT_FALSE(stl.AtLeastOneFacetHasDifferentColor());
    // Both calls succeed although no file handle has been set on the document.
    EXPECT_TRUE((*document)->Initialize().IsSuccess());
    EXPECT_TRUE((*document)->DoLoad().IsSuccess());
  }
}

TEST_F(Host, AFactoryWithoutAPlaceForTheDocumentMakesNone) {
  // A null argument has a result code of its own, 0x1000002, distinct from the 0x1000001 that the
  // tests expect for other failures.
  EXPECT_EQ(0x1000002u, Plugin().createRead(nullptr));
  EXPECT_EQ(0x1000002u, Plugin().createWrite(nullptr));
}

TEST_F(Host, ReleasingTheLastReferenceDestroysTheDocument) {
  // A bare pointer instead of a handle, since the test counts by hand: 1 from the factory, 2 after
  // RaiseReference, then 1 and 0. After the last call the pointer must not be used.
  ZEVADocument* document = nullptr;
  ASSERT_EQ(0u, Plugin().createWrite(&document));
  document->RaiseReference();
  EXPECT_EQ(1u, document->LowerReference());
  EXPECT_EQ(0u, document->LowerReference());
}

// The warning for a value of the save-mode variable that decides nothing.
std::string NoSaveMode(const std::string& shown) {
  // The comparison is exact, so the wording, the quotes and the final line break all have to match
  // what the document reports.
  return std::string(kSaveModeVariable) + " holds \"" + shown +
         "\", which is no save mode: it takes 0 (text) or 2 (binary); the save mode stays as it was.\n";
}

TEST_F(Host, ProcessUserOptionsTurnsOptionsAndTheEnvironmentIntoTheSaveMode) {
  const std::string saveModeKey = ZEVASTLOptionDoc::kSaveModeUserKey;
  // One run of ProcessUserOptions: a user option and a variable go in; the document's format, the
  // process-wide save mode and the warnings come out. The format and the process-wide value are
  // kept apart because they can differ.
  struct Case {
    const char* what;
    std::string key;  // empty: no user option
    ZEVAValue value;
    const char* variable;  // null: not set
    ZEVASTLFileFormat format;
    int32_t processWide;
    std::vector<std::string> warnings = {};
  };
  // The user option is applied first and the variable after it. In "user text, variable 5" the
  // user's 0 makes the format text; the variable then puts 5 into the process-wide option, but 5
  // is no save mode, so the format stays text and a warning follows. Only 0 and 2 change the
  // format. A value that is not a whole number, such as "abc" or 0.5, leaves the process-wide
  // option alone too. In a warning, a quote, a backslash or a control byte appears as \x and two
  // hex digits.
  const Case cases[] = {
      {"nothing given", "", ZEVAValue(), nullptr, ZEVASTLFileFormatBinary, 2},
      {"user text", saveModeKey, ZEVAValue(int32_t{0}), nullptr, ZEVASTLFileFormatText, 0},
      {"user binary", saveModeKey, ZEVAValue(int32_t{2}), nullptr, ZEVASTLFileFormatBinary, 2},
      {"user 1", saveModeKey, ZEVAValue(int32_t{1}), nullptr, ZEVASTLFileFormatBinary, 1},
      {"user text given as text", saveModeKey, ZEVAValue(ZEVAString("0")), nullptr, ZEVASTLFileFormatText, 0},
      {"user binary given as a double", saveModeKey, ZEVAValue(2.0), nullptr, ZEVASTLFileFormatBinary, 2},
      {"user text given as a double", saveModeKey, ZEVAValue(0.0), nullptr, ZEVASTLFileFormatText, 0},
      {"user binary given as a word is refused", saveModeKey, ZEVAValue(ZEVAString("binary")), nullptr,
       ZEVASTLFileFormatBinary, 2, {"Option XGeneric.SaveMode takes an integer, not \"binary\"; it keeps its value.\n"}},
      {"user fraction is refused", saveModeKey, ZEVAValue(0.5), nullptr, ZEVASTLFileFormatBinary, 2,
       {"Option XGeneric.SaveMode takes an integer, not 0.5; it keeps its value.\n"}},
      {"user text, variable binary", saveModeKey, ZEVAValue(int32_t{0}), "2", ZEVASTLFileFormatBinary, 2},
      {"user binary, variable text", saveModeKey, ZEVAValue(int32_t{2}), "0", ZEVASTLFileFormatText, 0},
      {"variable 1", "", ZEVAValue(), "1", ZEVASTLFileFormatBinary, 1, {NoSaveMode("1")}},
      {"variable 5", "", ZEVAValue(), "5", ZEVASTLFileFormatBinary, 5, {NoSaveMode("5")}},
      {"user text, variable 5", saveModeKey, ZEVAValue(int32_t{0}), "5", ZEVASTLFileFormatText, 5, {NoSaveMode("5")}},
      {"variable text with blanks", "", ZEVAValue(), " 0 ", ZEVASTLFileFormatText, 0},
      {"variable binary with a sign", "", ZEVAValue(), "+2", ZEVASTLFileFormatBinary, 2},
      {"user text, variable not a number", saveModeKey, ZEVAValue(int32_t{0}), "abc", ZEVASTLFileFormatText, 0,
       {NoSaveMode("abc")}},
      {"user text, variable binary as a word", saveModeKey, ZEVAValue(int32_t{0}), "binary", ZEVASTLFileFormatText, 0,
       {NoSaveMode("binary")}},
      {"variable text as a word", "", ZEVAValue(), "text", ZEVASTLFileFormatBinary, 2, {NoSaveMode("text")}},
      {"variable of another base", "", ZEVAValue(), "0x2", ZEVASTLFileFormatBinary, 2, {NoSaveMode("0x2")}},
      {"variable shown as it is", "", ZEVAValue(), "a\"b\\\x01", ZEVASTLFileFormatBinary, 2,
       {NoSaveMode("a\\x22b\\x5C\\x01")}},
      {"variable shown up to 32 bytes", "", ZEVAValue(), "tttttttttttttttttttttttttttttttttttttttt",
       ZEVASTLFileFormatBinary, 2, {NoSaveMode(std::string(32, 't') + "...")}},
      {"empty variable is not set", "", ZEVAValue(), "", ZEVASTLFileFormatBinary, 2},
      {"variable of blanks is not set", "", ZEVAValue(), " \t ", ZEVASTLFileFormatBinary, 2},
      {"plain key is not the user's save mode", ZEVAOptionName::SaveMode, ZEVAValue(int32_t{0}), nullptr,
       ZEVASTLFileFormatBinary, 2},
      {"process-wide name is not the user's key", ZEVAOptionName::XGeneric_SaveMode, ZEVAValue(int32_t{0}), nullptr,
       ZEVASTLFileFormatBinary, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The row before may have left 0, 1 or 5 in the process-wide option; the loader brings it back
    // to 2, which the rows without a usable value rely on.
    ASSERT_EQ(0u, Plugin().loader());
    SaveModeVariable::Set(c.variable);
    // A new document for each row, because the format set by one run stays with its document.
    DocumentHandle<> document = NewDocument(Plugin().createWrite);
    if (!c.key.empty()) {
      ASSERT_TRUE(document->SetUserOption(ZEVAString(c.key), c.value).IsSuccess());
    }
    // Created after the option is set, so it records only what happens from ProcessUserOptions on.
    zevahost::EventCapture events;
    EXPECT_EQ(0u, document->ProcessUserOptions().Code());
    EXPECT_EQ(c.format, AsSTL(document).GetFileFormat());
    EXPECT_EQ(c.processWide, ZEVAOptionUtils::GetIntValue(ProcessWide(ZEVAOptionName::XGeneric_SaveMode)));
    EXPECT_EQ(events.Texts(ZEVAEventKind::Warning), c.warnings);
    // The total equals the number of warnings, so an event of another kind fails the row as well.
    EXPECT_EQ(events.Events().size(), c.warnings.size());
  }
}

TEST_F(Host, ALaterRunOnTheSameDocumentChangesItsSaveModeAgain) {
  const ZEVAString key(ZEVASTLOptionDoc::kSaveModeUserKey);
  DocumentHandle<> document = NewDocument(Plugin().createWrite);
  document->SetUserOption(key, ZEVAValue(int32_t{0}));
  document->ProcessUserOptions();
  ASSERT_EQ(ZEVASTLFileFormatText, AsSTL(document).GetFileFormat());
  // Setting the same key again replaces the value, and the next run goes from text back to binary:
  // the first result does not stick.
  document->SetUserOption(key, ZEVAValue(int32_t{2}));
  document->ProcessUserOptions();
  EXPECT_EQ(ZEVASTLFileFormatBinary, AsSTL(document).GetFileFormat());
}

TEST_F(Host, AnUnreadableUserSaveModeAppliesWhatTheProcessHoldsFromBefore) {
  const ZEVAString key(ZEVASTLOptionDoc::kSaveModeUserKey);
  {
    // This document is gone after the block, but the 0 it wrote to the process-wide option
    // remains.
    DocumentHandle<> earlier = NewDocument(Plugin().createWrite);
    earlier->SetUserOption(key, ZEVAValue(int32_t{0}));
    earlier->ProcessUserOptions();
  }
  DocumentHandle<> unreadable = NewDocument(Plugin().createWrite);
  // The key is present but its value is empty. The process-wide option keeps its 0, and since a
  // user option was given, that 0 is applied to this document and makes it text.
  unreadable->SetUserOption(key, ZEVAValue());
  EXPECT_EQ(0u, unreadable->ProcessUserOptions().Code());
  EXPECT_EQ(ZEVASTLFileFormatText, AsSTL(unreadable).GetFileFormat());

  // The process-wide value is still 0 here, as in the case above. With no user option and no
  // variable, the document does not take it over and keeps its binary default.
  DocumentHandle<> withoutOptions = NewDocument(Plugin().createWrite);
  EXPECT_EQ(0u, withoutOptions->ProcessUserOptions().Code());
  EXPECT_EQ(ZEVASTLFileFormatBinary, AsSTL(withoutOptions).GetFileFormat())
      << "without a user option the process-wide value is not applied";
}

TEST_F(Host, ColourTranslationSetByOneDocumentHoldsForLaterOnes) {
  // Looks the option up by name on each call, as a host would, instead of going through a pointer
  // held by the plug-in.
  const auto translating = [] {
    return ZEVAOptionUtils::GetBoolValue(ProcessWide(ZEVAOptionName::TranslateAttributes));
  };
  const ZEVAString key(ZEVASTLOptionDoc::kTranslateAttributesUserKey);
  {
    DocumentHandle<> first = NewDocument(Plugin().createWrite);
    first->SetUserOption(key, ZEVAValue(false));
    EXPECT_EQ(0u, first->ProcessUserOptions().Code());
  }
  EXPECT_FALSE(translating());
  {
    DocumentHandle<> later = NewDocument(Plugin().createRead);
    later->ProcessUserOptions();
    EXPECT_FALSE(translating()) << "a document without the option leaves it off";
  }
  {
    DocumentHandle<> prefixed = NewDocument(Plugin().createWrite);
    // Gives "*.Writer.TranslateAttributes". The save mode's key has that kind of prefix, this one
    // does not, so the option is not recognised and the setting stays off.
    prefixed->SetUserOption(ZEVAString("*.Writer.") + key, ZEVAValue(true));
    prefixed->ProcessUserOptions();
    EXPECT_FALSE(translating()) << "the key has no prefix";
  }
  {
    DocumentHandle<> unreadable = NewDocument(Plugin().createWrite);
    // An empty value converts to nothing, so the false set by the first document stays.
    unreadable->SetUserOption(key, ZEVAValue());
    unreadable->ProcessUserOptions();
    EXPECT_FALSE(translating());
  }
  // Switches the setting back on through a reading document, which shows that both kinds of
  // document can change it and gives the rows below a known start.
  DocumentHandle<> again = NewDocument(Plugin().createRead);
  again->SetUserOption(key, ZEVAValue(true));
  again->ProcessUserOptions();
  EXPECT_TRUE(translating());

  // Values of another kind: what converts exactly counts, anything else is refused and leaves the
  // process-wide setting as it was.
  struct Case {
    ZEVAValue value;
    bool after;
  };
  // The rows build on each other, as nothing resets the option between them. A refused value
  // therefore shows as the result of the row before: "yes" leaves the false that "0" set. Moving
  // or inserting a row can change what the following ones expect.
  const Case cases[] = {
      {.value = ZEVAValue(ZEVAString("false")), .after = false},
      {.value = ZEVAValue(ZEVAString("TRUE")), .after = true},
      {.value = ZEVAValue(ZEVAString("0")), .after = false},
      {.value = ZEVAValue(ZEVAString("yes")), .after = false},
      {.value = ZEVAValue(1.0), .after = true},
      {.value = ZEVAValue(ZEVAString("on")), .after = true},
      {.value = ZEVAValue(int32_t{2}), .after = true},
  };
  for (const Case& c : cases) {
    DocumentHandle<> document = NewDocument(Plugin().createRead);
    document->SetUserOption(key, c.value);
    document->ProcessUserOptions();
    EXPECT_EQ(c.after, translating());
  }
}

TEST_F(Host, RepresentationTypeLists) {
  for (auto factory : {Plugin().createRead, Plugin().createWrite}) {
    DocumentHandle<> document = NewDocument(factory);
    SCOPED_TRACE(document->IsReading() ? "reading" : "writing");
    ZEVARepTypes exported;
    EXPECT_TRUE(document->GetSupportedExportRepTypes(exported).IsSuccess());
    // Reading and writing documents give the same list in the same order.
    EXPECT_EQ((std::vector<std::string>{"Header", "Visualization", "HyperVisu"}), Names(exported));

    ZEVARepTypes preferred;
    // The list is not empty at the call, so the result shows that the types are appended after
    // what the caller already had.
    preferred.Add(ZEVARepType("BRep"));
    EXPECT_TRUE(document->GetPreferredExportRepTypes(preferred).IsSuccess());
    EXPECT_EQ((std::vector<std::string>{"BRep", "Header", "Visualization"}), Names(preferred)) << "types are added";

    struct Case {
      std::vector<const char*> requested;
      std::vector<std::string> supported;
    };
    // The result follows the document's own order, not that of the request: asking for Assembly,
    // HyperVisu, Visualization gives Visualization, HyperVisu, Assembly. Requested types the
    // document cannot import, such as Mesh or Header, are dropped, and an empty request gives an
    // empty result.
    const Case cases[] = {
        {{"Assembly", "Mesh"}, {"Assembly"}},
        {{}, {}},
        {{"Header", "BRep", "PMI"}, {}},
        {{"Assembly", "HyperVisu", "Visualization", "Mesh"}, {"Visualization", "HyperVisu", "Assembly"}},
    };
    for (const Case& c : cases) {
      ZEVARepTypes requested, supported;
      for (const char* name : c.requested) requested.Add(ZEVARepType(name));
      EXPECT_TRUE(document->GetSupportedImportRepTypes(requested, supported).IsSuccess());
      EXPECT_EQ(c.supported, Names(supported));
      EXPECT_EQ(c.requested.size(), requested.Count()) << "the request is left as it was";
    }
  }
}

// A representation library the tests build beside the plug-in, asked only if it is loaded, so that
// asking never loads it.
class StubLibrary {
 public:
  // Keeps the pointer without copying the text, so the path must outlive the object.
  explicit StubLibrary(const char* path) : path_(path) {}
  bool IsLoaded() const {
    // With RTLD_NOLOAD dlopen returns a handle only for a library that is already in the process.
    // That handle still counts as a reference, so it has to be closed again.
    void* library = dlopen(path_, RTLD_NOW | RTLD_NOLOAD);
    if (library) dlclose(library);
    return library != nullptr;
  }
  int Calls() const { return Ask<int>("ZEVAStubFactoryCalls", 0); }
  void* LastMade() const { return Ask<void*>("ZEVAStubLastMade", nullptr); }

 private:
  // Calls a function without arguments in the library and returns its answer, or the given
  // substitute when the library is not loaded or lacks the symbol. This is why Calls gives 0
  // before the first load. T must match the function's real return type, which the cast cannot
  // check.
  template <class T>
  T Ask(const char* symbol, T otherwise) const {
    void* library = dlopen(path_, RTLD_NOW | RTLD_NOLOAD);
    if (!library) return otherwise;
    const auto function = reinterpret_cast<T (*)()>(dlsym(library, symbol));
    const T answer = function ? function() : otherwise;
    dlclose(library);
    return answer;
  }

  const char* path_;
};

// These objects only hold a path, so creating them before the tests start loads nothing.
const StubLibrary kExporterLibrary(ZEVASTL_EXPORTER_STUB_PATH);
const StubLibrary kImporterLibrary(ZEVASTL_IMPORTER_STUB_PATH);

// Checks a delivered representation and releases it at the end, so the caller must not use the
// pointer afterwards. The assertion on null leaves only this function; the calling test carries
// on.
template <class Representation>
void ExpectDelivered(Representation* representation, ZEVADocument* document, const StubLibrary& library,
                     const char* name) {
  ASSERT_NE(nullptr, representation);
  ZEVAHandle<Representation> owner(representation);
  EXPECT_EQ(library.LastMade(), static_cast<void*>(representation)) << "the object the factory made";
  EXPECT_EQ(document, representation->GetDocument());
  EXPECT_STREQ(name, representation->GetName());
}

TEST_F(Host, HyperVisuRepresentationsComeFromTheirOwnLibraries) {
  DocumentHandle<> document = NewDocument(Plugin().createRead);
  // The counters live in the libraries and run on through the whole process, so the test compares
  // with the values from before instead of with fixed numbers.
  const int exports = kExporterLibrary.Calls(), imports = kImporterLibrary.Calls();
  ZEVARepType hyperVisu("HyperVisu");

  ZEVAExportRepresentation* exporter = nullptr;
  EXPECT_EQ(0u, document->GetQuorvalExportRep(hyperVisu, exporter).Code());
  EXPECT_TRUE(kExporterLibrary.IsLoaded()) << "loaded by its name from the plug-in's folder";
  EXPECT_EQ(exports + 1, kExporterLibrary.Calls());
  ExpectDelivered(exporter, document.Get(), kExporterLibrary, "STLHyperVisuExporter");

  ZEVAImportRepresentation* importer = nullptr;
  EXPECT_EQ(0u, document->GetQuorvalImportRep(hyperVisu, importer).Code());
  EXPECT_TRUE(kImporterLibrary.IsLoaded());
  EXPECT_EQ(imports + 1, kImporterLibrary.Calls());
  ExpectDelivered(importer, document.Get(), kImporterLibrary, "STLHyperVisuImporter");
  // Checked again after the import, since a mix-up of the two libraries would raise this counter a
  // second time.
  EXPECT_EQ(exports + 1, kExporterLibrary.Calls()) << "the import did not go to the export library";
}

TEST_F(Host, OtherTypesLoadNothingAndMissingLibrariesFail) {
  DocumentHandle<> document = NewDocument(Plugin().createWrite);
  // Another test may have loaded the libraries already, so the state before is noted and must be
  // the same afterwards, whether loaded or not.
  const bool exporterLoaded = kExporterLibrary.IsLoaded(), importerLoaded = kImporterLibrary.IsLoaded();
  const int exports = kExporterLibrary.Calls(), imports = kImporterLibrary.Calls();
  // Assembly (import) names a library that is not built; the rest are in neither of the
  // document's tables.
  for (const char* name : {"Mesh", "Assembly", "BRep", "hypervisu", ""}) {
    SCOPED_TRACE(name);
    ZEVARepType type(name);
    int marker = 0;
    // A pointer that is not null and is never followed. Since the call fails, finding null
    // afterwards shows that it clears the output itself; a caller need not set it to null first.
    auto* exporter = reinterpret_cast<ZEVAExportRepresentation*>(&marker);
    EXPECT_EQ(0x1000001u, document->GetQuorvalExportRep(type, exporter).Code());
    EXPECT_EQ(nullptr, exporter);
  }
  // Header is refused here although the document can export it: the import and export tables are
  // separate.
  for (const char* name : {"Assembly", "Header", "Mesh", "hypervisu"}) {
    SCOPED_TRACE(name);
    ZEVARepType type(name);
    int marker = 0;
    auto* importer = reinterpret_cast<ZEVAImportRepresentation*>(&marker);
    EXPECT_EQ(0x1000001u, document->GetQuorvalImportRep(type, importer).Code());
    EXPECT_EQ(nullptr, importer);
  }
  EXPECT_EQ(exports, kExporterLibrary.Calls()) << "no factory was called";
  EXPECT_EQ(imports, kImporterLibrary.Calls());
  EXPECT_EQ(exporterLoaded, kExporterLibrary.IsLoaded()) << "nor a library loaded";
  EXPECT_EQ(importerLoaded, kImporterLibrary.IsLoaded());
}

TEST_F(Host, LoadRepresentationTakesOnlyPlainNamesFromTheDocumentsFolder) {
  DocumentHandle<> document = NewDocument(Plugin().createRead);
  struct Case {
    const char* library;
    const char* factory;
    uint32_t result;
    bool delivered;
  };
  // A factory that refuses has its own code, 0x100000b, passed on unchanged; a missing library or
  // a missing factory gives 0x1000001. A library name with a folder in it is refused as well, even
  // the full path of the very stub that the first row loads by its plain name.
  const Case cases[] = {
      {.library = "ZEVASTLHyperVisuExporter", .factory = "ZEVACreateSTLHyperVisuExporter", .result = 0,
       .delivered = true},
      {.library = "ZEVASTLHyperVisuExporter", .factory = "ZEVACreateRefusingExporter", .result = 0x100000b,
       .delivered = false},
      {.library = "ZEVASTLHyperVisuExporter", .factory = "ZEVACreateSTLHyperVisuImporter", .result = 0x1000001,
       .delivered = false},
      {.library = "ZEVANoSuchLibrary", .factory = "ZEVACreateSTLHyperVisuExporter", .result = 0x1000001,
       .delivered = false},
      {.library = "../lib/ZEVASTLHyperVisuExporter", .factory = "ZEVACreateSTLHyperVisuExporter", .result = 0x1000001,
       .delivered = false},
      {.library = "lib/ZEVASTLHyperVisuExporter", .factory = "ZEVACreateSTLHyperVisuExporter", .result = 0x1000001,
       .delivered = false},
      {.library = "", .factory = "ZEVACreateSTLHyperVisuExporter", .result = 0x1000001, .delivered = false},
      {.library = ZEVASTL_EXPORTER_STUB_PATH, .factory = "ZEVACreateSTLHyperVisuExporter", .result = 0x1000001,
       .delivered = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.factory);
    ZEVAExportRepresentation* representation = nullptr;
    EXPECT_EQ(c.result, ZEVARepresentation::LoadRepresentation(c.library, c.factory, document.Get(), representation)
                            .Code());
    EXPECT_EQ(c.delivered, representation != nullptr);
    // Releases the representation of a row that delivered one and does nothing for the others,
    // where the pointer is null.
    ZEVAHandle<ZEVAExportRepresentation> owner(representation);
  }
}

// A document whose class lives in this program, not beside the plug-in.
class LocalDocument : public ZEVADocument {
 public:
  LocalDocument() : ZEVADocument(true, false) {}
};

TEST_F(Host, ADocumentElsewhereDoesNotFindTheLibraryEvenFromTheCurrentFolder) {
  // The folder searched is the one of the document's class, here that of the test program, which
  // is not where the library lies.
  ZEVAHandle<LocalDocument> document(new LocalDocument);
  const std::filesystem::path saved = std::filesystem::current_path();
  // Makes the plug-in's folder the current one, so a search that fell back on the current folder
  // would find the library and fail the test.
  std::filesystem::current_path(std::filesystem::path(ZEVASTL_PLUGIN_PATH).parent_path());
  ZEVAExportRepresentation* representation = nullptr;
  const ZEVAResult result = ZEVARepresentation::LoadRepresentation(
      "ZEVASTLHyperVisuExporter", "ZEVACreateSTLHyperVisuExporter", document.Get(), representation);
  // The current folder belongs to the whole process and is put back before the checks, so later
  // tests are not affected.
  std::filesystem::current_path(saved);
  EXPECT_TRUE(result.IsFailure());
  EXPECT_EQ(nullptr, representation);
}

TEST_F(Host, TheHeaderExporterHandsOverTheDocumentsFileHeaderEntries) {
  TempDir dir;
  // A solid without facets is enough, as only header entries are read.
  const std::string path = dir.Write("gear.stl", std::string_view("solid gear\nendsolid gear\n"));
  DocumentHandle<> document = NewDocument(Plugin().createRead);
  // The file must be set before the export: the file name and the modification date come from it.
  document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(path.c_str())));
  ZEVARepType header("Header");
  ZEVAExportRepresentation* representation = nullptr;
  ASSERT_EQ(0u, document->GetQuorvalExportRep(header, representation).Code());
  ASSERT_NE(nullptr, representation);
  ZEVAHandle<ZEVAExportRepresentation> owner(representation);
  EXPECT_EQ(document.Get(), representation->GetDocument());
  ZEVADocumentInformation target;
  // The cast relies on the "Header" type giving a header representation. The entries go into
  // target, an object of the caller's, and the test needs no DoLoadHeader call of its own
  // beforehand.
  EXPECT_EQ(0u, static_cast<ZEVAHeaderExportRepresentation*>(representation)->ExportHeader(target).Code());
  ZEVAString text;
  ASSERT_TRUE(target.GetTextEntry(ZEVADocumentInformation::DOCUMENT_TYPE, text).IsSuccess());
  EXPECT_EQ("Part", text.ToUtf8());
  ASSERT_TRUE(target.GetTextEntry(ZEVADocumentInformation::UNITS, text).IsSuccess());
  EXPECT_EQ(ZEVAUnitValue::GetUnitAsString(4).ToUtf8(), text.ToUtf8());
  // Only the presence of the date is checked, because this test does not fix the file's time;
  // HostFileHeader compares exact dates.
  EXPECT_TRUE(target.GetTextEntry(ZEVADocumentInformation::MODIFICATION_DATE, text).IsSuccess());
  ZEVAValue name;
  ASSERT_TRUE(target.GetValueEntry(ZEVADocumentInformation::FILE_NAME, name).IsSuccess());
  // The entry holds the bare file name, without the folder of the path given above.
  EXPECT_TRUE(name == ZEVAValue(ZEVAString("gear.stl")));
}

TEST_F(Host, NoStubSitsBesideTheRealPlugin) {
  // The plug-in as built, in contrast to ZEVASTL_PLUGIN_PATH, which is the one these tests load.
  // Representation libraries are found by name in the plug-in's folder, so a stub lying there
  // would be picked up by documents of that plug-in.
  const std::filesystem::path built(ZEVASTL_BUILD_PLUGIN_PATH);
  for (const char* stub : {ZEVASTL_IMPORTER_STUB_PATH, ZEVASTL_EXPORTER_STUB_PATH}) {
    const std::filesystem::path name = std::filesystem::path(stub).filename();
    SCOPED_TRACE(name.string());
    EXPECT_FALSE(std::filesystem::exists(built.parent_path() / name));
  }
  // The header exporter, on the other hand, has to be there, since the plug-in loads it from its
  // own folder.
  EXPECT_TRUE(std::filesystem::exists(built.parent_path() / ZEVASTL_HEADER_EXPORTER_FILE));
}

// Adds a temporary folder and helpers for files with a fixed modification time, so that header
// dates can be compared exactly.
class HostFileHeader : public Host {
 protected:
  static void SetModified(const std::string& path, time_t time) {
    // The first element is the access time and the second the modification time; both get whole
    // seconds with no nanoseconds.
    const timespec times[2] = {{time, 0}, {time, 0}};
    ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
  }
  static std::string Expected(time_t time) {
    ZEVAString text;
    // Uses the library's own formatting, so the expected text follows the same date format and
    // time zone rules as the entry.
    ZEVADate::FormatDate(time, text, 0, false);
    return text.ToUtf8();
  }
  static std::optional<std::string> Text(ZEVADocumentInformation* header, const char* key) {
    ZEVAString text;
    // A missing entry gives nullopt, which a test can tell apart from an entry that holds an empty
    // text.
    if (header->GetTextEntry(key, text).IsFailure()) return std::nullopt;
    return text.ToUtf8();
  }

  TempDir dir_;
};

TEST_F(HostFileHeader, DoLoadHeaderFillsTheEntriesAndTheUnit) {
  const std::string path = dir_.Write("bracket.stl", std::string_view("solid bracket\nendsolid bracket\n"));
  // Must come before DoLoadHeader, which reads the time from the file.
  SetModified(path, 1700000000);
  for (auto factory : {Plugin().createRead, Plugin().createWrite}) {
    DocumentHandle<> document = NewDocument(factory);
    SCOPED_TRACE(document->IsReading() ? "reading" : "writing");
    document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(path.c_str())));
    // The header load has to replace this unit: GetUnit gives 4 afterwards, the same unit as in
    // the UNITS entry.
    document->SetUnit(ZEVAUnitInch);
    ZEVADocumentInformation* header = nullptr;
    ASSERT_TRUE(document->GetFileHeader(header).IsFailure()) << "no header before the first load";

    EXPECT_EQ(0u, document->DoLoadHeader().Code());
    ASSERT_TRUE(document->GetFileHeader(header).IsSuccess());
    EXPECT_EQ(Expected(1700000000), Text(header, ZEVADocumentInformation::MODIFICATION_DATE));
    EXPECT_EQ("Part", Text(header, ZEVADocumentInformation::DOCUMENT_TYPE));
    EXPECT_EQ(ZEVAUnitValue::GetUnitAsString(4).ToUtf8(), Text(header, ZEVADocumentInformation::UNITS));
    ZEVAValue name;
    ASSERT_TRUE(header->GetValueEntry(ZEVADocumentInformation::FILE_NAME, name).IsSuccess());
    EXPECT_EQ(ZEVAValueType::String, name.GetType());
    EXPECT_TRUE(name == ZEVAValue(ZEVAString("bracket.stl")));
    int32_t unit = 0;
    document->GetUnit(unit);
    EXPECT_EQ(4, unit);

    // Each run sets the entries again.
    SetModified(path, 1600000000);
    EXPECT_EQ(0u, document->DoLoadHeader().Code());
    // The header pointer from the first load is used again without asking for it anew, so a second
    // load must update the same object instead of replacing it.
    EXPECT_EQ(Expected(1600000000), Text(header, ZEVADocumentInformation::MODIFICATION_DATE));
    // The next round of the loop expects the first time again.
    SetModified(path, 1700000000);
  }
}

TEST_F(HostFileHeader, AMissingFileFailsTheResultButTheOtherEntriesAreSet) {
  DocumentHandle<> document = NewDocument(Plugin().createRead);
  // File only builds the path; nothing is written there, so there is no modification time to read.
  document->SetFileHandle(ZEVAFileHandle(new ZEVAFile(dir_.File("gone.stl").c_str())));
  EXPECT_EQ(0x1000001u, document->DoLoadHeader().Code());
  ZEVADocumentInformation* header = nullptr;
  // The header exists even though the load failed, so a failed result does not mean there are no
  // entries. Only the modification date is absent: the file name comes from the path, and the type
  // and the unit do not depend on the file.
  ASSERT_TRUE(document->GetFileHeader(header).IsSuccess());
  EXPECT_EQ(std::nullopt, Text(header, ZEVADocumentInformation::MODIFICATION_DATE));
  EXPECT_EQ("Part", Text(header, ZEVADocumentInformation::DOCUMENT_TYPE));
  EXPECT_EQ(ZEVAUnitValue::GetUnitAsString(4).ToUtf8(), Text(header, ZEVADocumentInformation::UNITS));
  ZEVAValue name;
  ASSERT_TRUE(header->GetValueEntry(ZEVADocumentInformation::FILE_NAME, name).IsSuccess());
  EXPECT_TRUE(name == ZEVAValue(ZEVAString("gone.stl")));
  int32_t unit = 0;
  document->GetUnit(unit);
  EXPECT_EQ(4, unit);
}

}  // namespace
