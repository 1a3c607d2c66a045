// Files cut short at every byte, empty files, folders and missing files: no crash, no exception,
// and a result that says what was there.
#include "ReaderTestSupport.h"

#include "ZEVAFile.h"
#include "ZEVASTLDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace readertest;

class ReaderBrokenFileTest : public ::testing::Test {
 protected:
  OptionScope options_;
  zevatest::TempDir dir_;
};

TEST_F(ReaderBrokenFileTest, BinaryCutAtEveryByte) {
  const std::string whole = BinaryFile("COLOR=\x01\x02\x03\x04", {MakeRecord(1.0f, 0x001F), MakeRecord(2.0f, 0x03E0)});
  for (const bool stringent : {false, true}) {
    OptionScope options(true, stringent);
    for (size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE(testing::Message() << (stringent ? "stringent, " : "") << "length " << length);
      const std::string path = dir_.Write("cut.stl", whole.substr(0, length));
      const BodyReading bodies = ReadBodies(path);
      const BufferReading buffer = ReadBuffer(path);
      EXPECT_EQ(bodies.form, ZEVASTLFileFormatBinary);
      // A header cut short is reported as such; the data section then fails as well.
      const std::vector<std::string> messages =
          length < 80 ? std::vector<std::string>{kHeaderSectionMessage} : std::vector<std::string>{};
      EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Message), messages);
      EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Message), messages);
      EXPECT_TRUE(PositionsAsStated(bodies.events));
      EXPECT_TRUE(PositionsAsStated(buffer.events));
      if (length == whole.size()) {
        ASSERT_EQ(bodies.bodies.size(), 1u);
        EXPECT_EQ(bodies.FacetCount(), 2u);
        EXPECT_TRUE(bodies.differentColor);
        EXPECT_TRUE(ModesAgree(bodies, buffer, false));
        EXPECT_TRUE(buffer.differentColorAfter);
        EXPECT_TRUE(bodies.complete);
        continue;
      }
      EXPECT_FALSE(bodies.complete);
      EXPECT_FALSE(buffer.complete);
      const std::string room = "The header announces 2 facets, but the file holds room for " +
                               std::to_string(length < 84 ? 0 : (length - 84) / 50) + ".\n";
      if (length >= 84 && !stringent) {
        // The whole records are kept, with what the count said.
        EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Warning), std::vector<std::string>{room});
        EXPECT_TRUE(Texts(bodies.events, ZEVAEventKind::Error).empty());
        EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Warning), std::vector<std::string>{room});
        EXPECT_EQ(bodies.FacetCount(), (length - 84) / 50);
        EXPECT_EQ(buffer.result, ZEVAResultCode::Success);
        EXPECT_TRUE(ModesAgree(bodies, buffer, false));
        continue;
      }
      // What is wrong, then that the data could not be read.
      const std::vector<std::string> errors = {
          length < 84 ? "The file is " + std::to_string(length) + " bytes long, shorter than the 84 bytes of a binary header.\n"
                      : room,
          kDataSectionError};
      EXPECT_TRUE(bodies.bodies.empty());
      EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Error), errors);
      EXPECT_EQ(buffer.result, ZEVAResultCode::Failure);
      EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Error), errors);
    }
  }
}

TEST_F(ReaderBrokenFileTest, TextCutAtEveryByte) {
  const std::string whole = "solid cut\n" + TextFacet(MakeRecord(1.0f)) + TextFacet(MakeRecord(2.0f)) + "endsolid cut\n";
  const size_t endSolid = whole.find("endsolid") + 8;
  for (const bool stringent : {false, true}) {
    OptionScope options(true, stringent);
    for (size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "stringent " << stringent << ", length " << length);
      const std::string cut = whole.substr(0, length);
      const std::string path = dir_.Write("cut.stl", cut);
      const BodyReading bodies = ReadBodies(path);
      const BufferReading buffer = ReadBuffer(path);
      EXPECT_TRUE(PositionsAsStated(bodies.events));
      EXPECT_TRUE(PositionsAsStated(buffer.events));
      if (length < 5) {
        // Too short to say "solid": binary, and too short for a binary file.
        EXPECT_EQ(bodies.form, ZEVASTLFileFormatBinary);
        EXPECT_EQ(buffer.result, ZEVAResultCode::Failure);
        continue;
      }
      EXPECT_EQ(bodies.form, ZEVASTLFileFormatText);
      // The facets whose "endfacet" is complete.
      size_t complete = 0;
      for (size_t at = cut.find("endfacet"); at != std::string::npos; at = cut.find("endfacet", at + 1))
        if (at + 8 <= length) ++complete;
      const bool succeeds = !stringent || length >= endSolid;
      EXPECT_EQ(buffer.result, succeeds ? ZEVAResultCode::Success : ZEVAResultCode::Failure);
      if (!succeeds) {
        EXPECT_TRUE(bodies.bodies.empty());
        // Where the text broke off, then the failure.
        for (const auto* events : {&bodies.events, &buffer.events}) {
          const std::vector<std::string> errors = Texts(*events, ZEVAEventKind::Error);
          ASSERT_EQ(errors.size(), 2u);
          EXPECT_EQ(errors[0].rfind("Line ", 0), 0u) << errors[0];
          EXPECT_EQ(errors[1], kDataSectionError);
        }
        continue;
      }
      EXPECT_TRUE(Texts(bodies.events, ZEVAEventKind::Error).empty());
      // Nothing for a whole solid; a solid that lost only its end says so; a facet cut short says
      // where, then that it was dropped; a keyword cut short after a facet says where.
      const std::vector<std::string> warnings = Texts(bodies.events, ZEVAEventKind::Warning);
      EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Warning), warnings);
      const bool dropped = warnings.size() == 2;
      // The cut ends inside the word after a whole facet, "facet" or "endsolid".
      const size_t lastWord = cut.find_last_of(" \n") + 1;
      const auto cutOf = [&](const std::string& keyword) {
        return length - lastWord < keyword.size() && keyword.rfind(cut.substr(lastWord), 0) == 0;
      };
      const bool inKeyword = complete > 0 && lastWord > cut.rfind("endfacet") + 8 && lastWord < length &&
                             (cutOf("facet") || cutOf("endsolid"));
      if (length >= endSolid) {
        EXPECT_TRUE(warnings.empty());
      } else if (dropped) {
        EXPECT_EQ(warnings[0].rfind("Line ", 0), 0u) << warnings[0];
        EXPECT_EQ(warnings[1].rfind("Incomplete facet in text data at line ", 0), 0u) << warnings[1];
      } else if (inKeyword) {
        EXPECT_EQ(warnings, std::vector<std::string>{"Line " + std::to_string(2 + 7 * complete) +
                                                     ": the file ends inside a keyword.\n"});
      } else if (complete > 0 && cut.find_first_not_of(" \n", cut.rfind("endfacet") + 8) == std::string::npos) {
        // At the "endfacet" of the last whole facet.
        EXPECT_EQ(warnings, std::vector<std::string>{"Line " + std::to_string(1 + 7 * complete) +
                                                     ": a solid without \"endsolid\".\n"});
      } else {
        // No facet to keep.
        EXPECT_TRUE(warnings.empty());
      }
      EXPECT_EQ(bodies.complete, !dropped && !inKeyword);
      EXPECT_EQ(buffer.complete, !dropped && !inKeyword);
      EXPECT_EQ(bodies.FacetCount(), complete);
      EXPECT_EQ(bodies.bodies.size(), complete ? 1u : 0u);
      EXPECT_TRUE(ModesAgree(bodies, buffer, true));
    }
  }
}

TEST_F(ReaderBrokenFileTest, WhatIsNoReadableFile) {
  std::filesystem::create_directory(dir_.File("folder.stl"));
  struct Case {
    const char* name;
    std::string path;
    uint32_t code;
  };
  const Case cases[] = {
      {"missing file", dir_.File("missing.stl"), ZEVAResultCode::FileNotFound},
      {"folder", dir_.File("folder.stl"), ZEVAResultCode::FileNotFound},
      {"file in a missing folder", dir_.File("none/x.stl"), ZEVAResultCode::FileNotFound},
      {"empty path", "", ZEVAResultCode::Failure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    STLDocument document = NewReadDocument(c.path);
    const BodyReading bodies = ReadBodies(*document);
    const BufferReading buffer = ReadBuffer(*document);
    EXPECT_TRUE(bodies.bodies.empty());
    EXPECT_EQ(buffer.result, c.code);
    EXPECT_EQ(buffer.data, nullptr);
    // A file that is not there is no error of the reading; a path that names nothing fails
    // detection, which says so.
    const std::vector<std::string> errors =
        c.code == ZEVAResultCode::Failure ? std::vector<std::string>{kReadError} : std::vector<std::string>{};
    EXPECT_EQ(Texts(bodies.events, ZEVAEventKind::Error), errors);
    EXPECT_EQ(Texts(buffer.events, ZEVAEventKind::Error), errors);
    EXPECT_EQ(bodies.events.size(), errors.size());
  }
}

TEST_F(ReaderBrokenFileTest, ADocumentWithoutFile) {
  ZEVASTLDocument document(true, false);
  const uint8_t* data = nullptr;
  uint64_t size = 7, count = 7;
  zevahost::EventCapture events;
  EXPECT_TRUE(document.GetAllSolidBodies().IsEmpty());
  EXPECT_EQ(document.GetFacetBuffer(data, size, count), ZEVAResultCode::FileNotFound);
  EXPECT_EQ(size, 7u);
  EXPECT_TRUE(events.Events().empty());
}

}  // namespace
