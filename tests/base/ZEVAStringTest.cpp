// 16-bit strings: lossless UTF-8 conversion, lowering, substrings, prefixes and trimming.
#include "ZEVAString.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// Failures show the text, not the object's bytes.
static void PrintTo(const ZEVAString& text, std::ostream* out) { *out << '"' << text.ToUtf8() << '"'; }

namespace {

TEST(String, Utf8RoundTripKeepsEveryByte) {
  struct Case {
    const char* what;
    std::string utf8;
    // Valid sequences take one unit, or two outside the basic plane: the four bytes F0 9F 98 80
    // become a surrogate pair, and with "!" that makes 3. A byte that is not part of a valid
    // sequence takes a unit of its own, so "a" followed by E2 82 also makes 3.
    size_t units;  // 16-bit units the text takes
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"ASCII", "solid cube", 10},
      {"two-byte letters", "Gr\xC3\xBC\xC3\x9F" "e", 5},
      {"three-byte letters", "\xE6\x97\xA5\xE6\x9C\xAC", 2},
      {"outside the basic plane", "\xF0\x9F\x98\x80!", 3},
      {"Latin-1 bytes", "W\xFCrfel", 6},
      {"lone continuation byte", "a\x80z", 3},
      {"truncated sequence at the end", "a\xE2\x82", 3},
      {"overlong encoding", "\xC0\xAF", 2},
      {"encoded surrogate", "\xED\xA0\x80", 3},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4},
      {"every byte above 127", [] {
         // In ascending order no lead byte is followed by a continuation byte, so nothing here
         // forms a valid sequence and the 128 bytes give 128 units. The loop counts in an int
         // because an 8-bit counter could never pass 0xFF.
         std::string all;
         for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
         return all;
       }(), 128},
      {"zero byte inside", std::string("a\0b", 3), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZEVAString text = ZEVAString::FromUtf8(c.utf8);
    EXPECT_EQ(c.units, text.length());
    EXPECT_EQ(c.utf8, text.ToUtf8());
    // The string_view constructor has to decode exactly as FromUtf8 does, including invalid bytes
    // and the embedded zero.
    EXPECT_EQ(text, ZEVAString(std::string_view(c.utf8)));
  }
}

TEST(String, Utf8DecodesToTheRightCodeUnits) {
  // The literal is split before "e" because a hex escape takes in as many hex digits as follow,
  // and "e" is one.
  EXPECT_EQ(u"Gr\u00FC\u00DFe", ZEVAString("Gr\xC3\xBC\xC3\x9F" "e").Text());
  EXPECT_EQ(u"\U0001F600", ZEVAString("\xF0\x9F\x98\x80").Text());
  EXPECT_EQ(std::u16string(u"\u20AC"), ZEVAString(u"\u20AC").Text());
  EXPECT_EQ("\xE2\x82\xAC", ZEVAString(u"\u20AC").ToUtf8());
  // The casts choose the overload, since a bare nullptr would fit more than one pointer type. Both
  // give an empty string for null.
  EXPECT_TRUE(ZEVAString(static_cast<const char*>(nullptr)).isEmpty());
  EXPECT_TRUE(ZEVAString(static_cast<const char16_t*>(nullptr)).isEmpty());
}

TEST(String, ToLowerLowersAsciiLettersOnly) {
  EXPECT_EQ(ZEVAString("solid cube 42 [x]"), ZEVAString("SOLID Cube 42 [x]").toLower());
  EXPECT_EQ(ZEVAString("\xC3\x84" "b"), ZEVAString("\xC3\x84" "B").toLower()) << "a non-ASCII capital stays";
  // The byte C1 occurs in no valid UTF-8, so it is kept as a single unit. Lowering must pass over
  // it, or the round trip would return another byte.
  const ZEVAString invalid = ZEVAString::FromUtf8("A\xC1");
  EXPECT_EQ("a\xC1", invalid.toLower().ToUtf8()) << "kept bytes are not letters";
}

TEST(String, SubstringFromAnIndex) {
  const ZEVAString text("solid name");
  struct Case {
    size_t index;
    const char* expected;
  };
  // The text has 10 units, so index 9 gives the last one, while 10 and anything beyond give an
  // empty string and no error. The largest size_t shows that the bounds check does not wrap
  // around.
  const Case cases[] = {{0, "solid name"}, {6, "name"}, {9, "e"}, {10, ""}, {11, ""}, {size_t(-1), ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(ZEVAString(c.expected), text.substring(c.index));
  }
}

TEST(String, StartsWith) {
  const ZEVAString text("solid cube");
  EXPECT_TRUE(text.startsWith(ZEVAString("solid")));
  EXPECT_TRUE(text.startsWith(ZEVAString()));
  EXPECT_TRUE(text.startsWith(text));
  EXPECT_FALSE(text.startsWith(ZEVAString("SOLID")));
  // The prefix is one unit longer than the text, so the lengths have to be considered before the
  // units are compared.
  EXPECT_FALSE(text.startsWith(ZEVAString("solid cube!")));
  EXPECT_FALSE(ZEVAString().startsWith(ZEVAString("s")));
}

TEST(String, TrimmingRemovesWhiteSpaceAtBothEndsOnly) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  // The six ASCII white space characters are trimmed, and inner blanks stay. The no-break space,
  // C2 A0 in UTF-8, is not counted as white space and remains.
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"cube", "cube"},
      {"  my cube  ", "my cube"},
      {"\t\n\r\v\f cube \f\v\r\n\t", "cube"},
      {"\xC2\xA0" "cube", "\xC2\xA0" "cube"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ZEVAString(c.trimmed), ZEVAStringGetTrimmedString(ZEVAString(c.text)));
  }
}

TEST(String, ConcatenationAndComparison) {
  const ZEVAString key = ZEVAString("*.Writer.") + ZEVAString("SaveMode");
  EXPECT_EQ(ZEVAString("*.Writer.SaveMode"), key);
  ZEVAString growing("a");
  // Appending changes the string in place, whereas the + above builds a new one from two
  // temporaries.
  growing += ZEVAString("b");
  EXPECT_EQ(ZEVAString("ab"), growing);
  EXPECT_LT(ZEVAString("a"), ZEVAString("b"));
  EXPECT_NE(ZEVAString("a"), ZEVAString("A"));
}

}  // namespace
