// The tool's JSON strings, terminal texts and diagnostic lines, case by case.
#include "ToolOutput.h"
#include "ZevastlJson.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using namespace std::string_literals;

// One row of a table: a text and the exact bytes expected for it. Both are std::string, since a
// row may hold a zero byte, at which a plain C string would end.
struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

const std::string kFffd = "\xEF\xBF\xBD";

TEST(ToolOutputTest, JsonStringsAreValidUtf8WithOneReplacementPerInvalidSequence) {
  // How many replacements a row expects follows from where a sequence stops being possible. C0
  // starts none, so C0 AF gives two. ED allows 80 to 9F next, so A0 already breaks it and ED A0 80
  // gives three; F4 allows up to 8F, so F4 90 80 80 gives four. E6 9C is a proper beginning, so
  // the two bytes share one.
  const TextCase cases[] = {
      {"plain", "cube", "\"cube\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line end, tab, return", "a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {"other controls and DEL", "\x01\x1b\x7f"s, "\"\\u0001\\u001b\\u007f\""},
      {"zero byte", "a\0b"s, "\"a\\u0000b\""},
      {"valid UTF-8 as it is", "月球 é \xF0\x9F\x98\x80", "\"月球 é \xF0\x9F\x98\x80\""},
      {"a Latin-1 byte", "lat1\xE9.stl", "\"lat1" + kFffd + ".stl\""},
      {"a stray continuation byte", "a\x80z", "\"a" + kFffd + "z\""},
      {"an overlong slash", "\xC0\xAF", "\"" + kFffd + kFffd + "\""},
      {"an encoded surrogate", "\xED\xA0\x80", "\"" + kFffd + kFffd + kFffd + "\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"" + kFffd + kFffd + kFffd + kFffd + "\""},
      {"a sequence cut short is one", "\xE6\x9C" "x", "\"" + kFffd + "x\""},
      {"cut short at the end", "x\xF0\x9F\x98", "\"x" + kFffd + "\""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zevastl::JsonString(c.in), c.out);
  }
}

TEST(ToolOutputTest, ATextThatIsNotUtf8HasItsBytesBeside) {
  EXPECT_EQ(zevastl::JsonTextMember("file", "cube.stl"), "\"file\": \"cube.stl\"");
  // The second member, named after the first with _bytes added, appears when the text had to be
  // changed. Its nine bytes make twelve base64 characters: lat is bGF0, the bytes 31 E9 2E are
  // Meku, stl is c3Rs.
  EXPECT_EQ(zevastl::JsonTextMember("file", "lat1\xE9.stl"),
            "\"file\": \"lat1" + kFffd + ".stl\", \"file_bytes\": \"bGF0Mekuc3Rs\"");
  // Each padding length of base64.
  EXPECT_EQ(zevastl::JsonBytes(""), "\"\"");
  EXPECT_EQ(zevastl::JsonBytes("\xFF"), "\"/w==\"");
  EXPECT_EQ(zevastl::JsonBytes("\xFF\xFE"), "\"//4=\"");
  EXPECT_EQ(zevastl::JsonBytes("\xFF\xFE\xFD"), "\"//79\"");
  EXPECT_TRUE(zevastl::IsValidUtf8("月球"));
  EXPECT_FALSE(zevastl::IsValidUtf8("\xE6\x9C"));
}

TEST(ToolOutputTest, NumbersInTheirShortestForm) {
  EXPECT_EQ(zevastl::JsonNumber(1e38f), "1e+38");
  EXPECT_EQ(zevastl::JsonNumber(0.1f), "0.1");
  // The type decides how many digits are enough: 0.1 already names the float, but the same value
  // as a double needs 0.10000000149011612 to be told from its neighbours.
  EXPECT_EQ(zevastl::JsonNumber(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(zevastl::JsonNumber(600.0), "600");
  EXPECT_EQ(zevastl::JsonNumber(std::numeric_limits<float>::infinity()), "null");
  EXPECT_EQ(zevastl::JsonNumber(std::numeric_limits<double>::quiet_NaN()), "null");
}

TEST(ToolOutputTest, TerminalTextsShowControlsAsEscapes) {
  // U+009B alone opens a terminal command, as ESC [ does, so it must not go out raw. The literals
  // that hold it are split before 2J, because a hex escape would take in the digit 2.
  const TextCase texts[] = {
      {"plain, quotes and backslashes kept", "\"bad\" is \\ not", "\"bad\" is \\ not"},
      {"a title change and a clear", "\x1b]0;x\x07\x1b[2J", "\\x1b]0;x\\x07\\x1b[2J"},
      {"line end, return, tab", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"DEL", "\x7f", "\\x7f"},
      {"a C1 control in UTF-8", "\xC2\x9B" "2J", "\\u009b2J"},
      {"a bare C1 byte", "\x9B" "2J", "\\x9b2J"},
      {"valid UTF-8 kept", "月球 é", "月球 é"},
  };
  for (const TextCase& c : texts) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zevastl::TerminalText(c.in), c.out);
  }
  // Quotes go around a name once something in it needs an escape. Inside them a backslash is
  // doubled, so that a name spelling out \x1b differs from one that holds that byte.
  const TextCase names[] = {
      {"plain", "dir/cube.stl", "dir/cube.stl"},
      {"UTF-8", "月球.stl", "月球.stl"},
      {"a line end", "a\nform: x.stl", "\"a\\nform: x.stl\""},
      {"a Latin-1 byte", "lat1\xE9.stl", "\"lat1\\xe9.stl\""},
      {"a quote", "say \"hi\".stl", "\"say \\\"hi\\\".stl\""},
#ifndef _WIN32
      {"a backslash", "a\\x1b.stl", "\"a\\\\x1b.stl\""},
#endif
  };
  for (const TextCase& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zevastl::TerminalName(c.in), c.out);
  }
  EXPECT_EQ(zevastl::TerminalQuoted("part one"), "\"part one\"");
  EXPECT_EQ(zevastl::TerminalQuoted("a\\b \"c\"\x1b"), "\"a\\\\b \\\"c\\\"\\x1b\"");
}

TEST(ToolOutputTest, DiagnosticLinesNameTheFileAndPlaceAsCompilersDo) {
  struct Case {
    const char* name;
    zevahost::CapturedEvent event;
    std::string line;
  };
  // The place moves in front of the message, so a text that begins with the same place loses it
  // there. The third row names its line at the end and keeps its whole text. A record and byte
  // have no such form, so nothing but the kind follows the file name.
  const Case cases[] = {
      {"line and column",
       {ZEVAEventKind::Warning, "Line 12, column 19: \"1O\" is not a number.\n", ZEVAEventPosition{.line = 12, .column = 19}},
       "m.stl:12:19: warning: \"1O\" is not a number.\n"},
      {"a line alone",
       {ZEVAEventKind::Warning, "Line 9: the file ends inside a facet.\n", ZEVAEventPosition{.line = 9}},
       "m.stl:9: warning: the file ends inside a facet.\n"},
      {"a place the text does not start with",
       {ZEVAEventKind::Warning, "Facet skipped in text data at line 9.\n", ZEVAEventPosition{.line = 9}},
       "m.stl:9: warning: Facet skipped in text data at line 9.\n"},
      {"a binary place, which the text names",
       {ZEVAEventKind::Warning, "Record 3, byte 184: cut short.\n", ZEVAEventPosition{.record = 3, .byte = 184}},
       "m.stl: warning: Record 3, byte 184: cut short.\n"},
      {"no place, an error", {ZEVAEventKind::Error, "Unable to read data section.\n"},
       "m.stl: error: Unable to read data section.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zevastl::DiagnosticLine("m.stl", c.event), c.line);
  }
  // The file and the text are shown safely.
  const zevahost::CapturedEvent hostile{ZEVAEventKind::Warning, "\x1b[2J\n"};
  // The newline that ends the event's text stays a real one and ends the line; the one inside the
  // file name is escaped and brings the quotes.
  EXPECT_EQ(zevastl::DiagnosticLine("a\nb.stl", hostile), "\"a\\nb.stl\": warning: \\x1b[2J\n");
}

}  // namespace
