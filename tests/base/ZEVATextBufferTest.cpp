// Text buffers: numbers that survive a write and a read under any locale, the accepted number
// forms, lines, keywords and the end of the data.
#include "ZEVADefaultBinaryBuffer.h"
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <random>
#include <string>
#include <vector>

namespace {

using zevatest::TempDir;
using Limits = std::numeric_limits<double>;

// The tests size their data by the buffer's own block length, so they keep crossing block
// boundaries if that length changes.
constexpr size_t kBlock = ZEVABuffer::kBlockSize;

// Compares bit patterns, so 0.0 and -0.0 count as different although == calls them equal. Two NaNs
// count as the same whatever their sign or payload, because the text form need not carry those.
bool SameDouble(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

std::string Describe(double value) {
  char text[64];
  // Hexadecimal floating point shows the exact value, so two neighbouring doubles never print
  // alike in a failure message.
  std::snprintf(text, sizeof text, "%a", value);
  return text;
}

// Reads from a file holding the given text, through a fresh text buffer.
class TextSource {
 public:
  // The members are built in the order they are declared, and each needs the one before it: the
  // directory, the file written into it, the handle on that file, then the buffer. They are
  // destroyed in reverse, so the buffer goes before the file handle and the directory goes last.
  // The flag false opens the buffer for reading.
  explicit TextSource(std::string_view text)
      : path_(dir_.Write("text.stl", text)), file_(new ZEVAFile(path_.c_str())), buffer_(file_, false) {}
  ZEVADefaultTxtBuffer& operator*() { return buffer_; }
  ZEVADefaultTxtBuffer* operator->() { return &buffer_; }

 private:
  TempDir dir_;
  std::string path_;
  ZEVAFileHandle file_;
  ZEVADefaultTxtBuffer buffer_;
};

// A process locale whose decimal separator is a comma, as a host in many countries runs with.
class TextBufferUnderDecimalComma : public ::testing::Test {
 protected:
  void SetUp() override {
    // Returns null when the system lacks the locale, and then the test is skipped instead of
    // passing without ever having met a decimal comma.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
      GTEST_SKIP() << "locale de_DE.UTF-8 is not installed; .ci/run generates it";
    ASSERT_STREQ(",", std::localeconv()->decimal_point);
    // C functions such as printf follow the C locale, and newly made C++ streams follow the global
    // std::locale. Both are set so that neither route can hide a dependence on the separator.
    std::locale::global(std::locale("de_DE.UTF-8"));
  }
  // The locale belongs to the whole process, so it has to be put back or later tests would run
  // with a decimal comma. GoogleTest calls this after a skipped SetUp as well.
  void TearDown() override {
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
  }

  // Writes the values three to a line (the last line padded with zeros) and returns the text.
  std::string WriteTriples(const std::vector<double>& values) {
    const std::string path = dir_.File("numbers.stl");
    ZEVAFileHandle file(new ZEVAFile(path.c_str()));
    {
      // The inner scope ends the buffer's life before the file is closed. The flush comes first,
      // as written text may still sit in the buffer, and the file is read back only after Close.
      ZEVADefaultTxtBuffer buffer(file, true);
      // Steps by whole lines: four values give two lines, the second holding the fourth value and
      // two zeros.
      for (size_t i = 0; i < values.size(); i += 3) {
        const double y = i + 1 < values.size() ? values[i + 1] : 0.0;
        const double z = i + 2 < values.size() ? values[i + 2] : 0.0;
        EXPECT_TRUE(buffer.WriteAsciiString("vertex ").IsSuccess());
        EXPECT_TRUE(buffer.Write3Doubles(values[i], y, z).IsSuccess());
        EXPECT_TRUE(buffer.WriteAsciiString("\n").IsSuccess());
      }
      EXPECT_TRUE(buffer.FlushBuffer().IsSuccess());
    }
    EXPECT_TRUE(file->Close().IsSuccess());
    return zevatest::ReadFileText(path);
  }

  std::vector<double> ReadTriples(const std::string& text, size_t count) {
    TextSource source(text);
    std::vector<double> values;
    // Six characters of "vertex" and the terminating zero.
    char keyword[7];
    for (size_t i = 0; i < count; i += 3) {
      // Also passes over the line feed left behind by the previous triple, because the read skips
      // leading white space.
      EXPECT_TRUE(source->ReadAsciiStringWithoutLineFeed(keyword, 6).IsSuccess());
      double x = 0, y = 0, z = 0;
      EXPECT_TRUE(source->Read3Doubles(x, y, z).IsSuccess()) << "triple " << i / 3;
      values.insert(values.end(), {x, y, z});
    }
    // Drops the zeros that padded the last line. For a count of 4, two triples give 6 values and
    // the last 2 are cut off.
    values.resize(count);
    return values;
  }

  TempDir dir_;
};

TEST_F(TextBufferUnderDecimalComma, SpecialAndOrdinaryDoublesSurviveBitForBit) {
  const std::vector<double> values = {
      0.0,           -0.0,           Limits::denorm_min(),     -Limits::denorm_min(), 2.2250738585072009e-308,
      Limits::min(), Limits::max(),  Limits::lowest(),         Limits::infinity(),    -Limits::infinity(),
      0.1,           1e-300,         -1e300,                   1.0 / 3.0,             123456789.125,
      1e22,          Limits::epsilon(), 5e-324,                -2.5,                  Limits::quiet_NaN(),
      -Limits::quiet_NaN(),
  };
  const std::string text = WriteTriples(values);
  // A comma anywhere would mean that the writer took its decimal separator from the locale.
  EXPECT_EQ(std::string::npos, text.find(',')) << text;
  const std::vector<double> back = ReadTriples(text, values.size());
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_TRUE(SameDouble(values[i], back[i])) << "wrote " << Describe(values[i]) << " read " << Describe(back[i]);
}

TEST_F(TextBufferUnderDecimalComma, ThreeNumbersAreSeparatedByOneBlankWithNothingAround) {
  // Pins the exact text: the sign of -0 is kept, 0.1 is written without extra digits, and no blank
  // stands before the line feed.
  EXPECT_EQ("vertex 0.1 -0 1e-300\n", WriteTriples({0.1, -0.0, 1e-300}));
}

TEST_F(TextBufferUnderDecimalComma, RandomDoublesOverSeveralBlocksSurvive) {
  // The fixed seed gives the same numbers on every run, so a failure can be repeated.
  std::mt19937_64 random(7);
  std::vector<double> values;
  while (values.size() < 150000) {
    // Taking random bits as a double reaches the whole exponent range, both signs and denormals,
    // which a uniform distribution over values would hardly touch. Patterns that are NaN are
    // dropped, so the loop runs until enough others are found.
    const double value = std::bit_cast<double>(random());
    if (!std::isnan(value)) values.push_back(value);
  }
  const std::string text = WriteTriples(values);
  ASSERT_GT(text.size(), 2 * kBlock) << "the numbers must cross block boundaries";
  const std::vector<double> back = ReadTriples(text, values.size());
  // Mismatches are counted and checked once, so a broken conversion gives one failure and not many
  // thousands.
  size_t mismatches = 0;
  for (size_t i = 0; i < values.size(); ++i)
    if (!SameDouble(values[i], back[i])) ++mismatches;
  EXPECT_EQ(0u, mismatches);
}

TEST_F(TextBufferUnderDecimalComma, WriteDoubleWritesOneNumberThatReadsBack) {
  const std::string path = dir_.File("one.stl");
  ZEVAFileHandle file(new ZEVAFile(path.c_str()));
  {
    ZEVADefaultTxtBuffer buffer(file, true);
    EXPECT_TRUE(buffer.WriteDouble(0.1).IsSuccess());
    // The blank is needed for reading back: without it both numbers would run together into one
    // token, which is not a valid number.
    EXPECT_TRUE(buffer.WriteAsciiString(" ").IsSuccess());
    EXPECT_TRUE(buffer.WriteDouble(-Limits::denorm_min()).IsSuccess());
    EXPECT_TRUE(buffer.FlushBuffer().IsSuccess());
  }
  ASSERT_TRUE(file->Close().IsSuccess());
  TextSource source(zevatest::ReadFileText(path));
  double a = 0, b = 0;
  ASSERT_TRUE(source->ReadDouble(a).IsSuccess());
  ASSERT_TRUE(source->ReadDouble(b).IsSuccess());
  EXPECT_TRUE(SameDouble(0.1, a));
  EXPECT_TRUE(SameDouble(-Limits::denorm_min(), b));
}

TEST(TextBufferNumbers, TextFormsOfNumbers) {
  // Differs from every expected value in the table, so a failed read that still stores something
  // is noticed.
  constexpr double kUntouched = 42.0;
  struct Case {
    const char* text;
    bool ok;
    double value = 0;
  };
  // Numbers too large become infinity and numbers too small become zero, each with its sign, and
  // both count as success. The whole token has to be a number: "1.0abc" and "1.0.0" fail although
  // they begin with a valid one. Hexadecimal, a decimal comma and a doubled sign are refused.
  const Case cases[] = {
      {.text = "+1.0", .ok = true, .value = 1.0},
      {.text = "-2.5", .ok = true, .value = -2.5},
      {.text = "1E3", .ok = true, .value = 1000.0},
      {.text = ".5", .ok = true, .value = 0.5},
      {.text = "+inf", .ok = true, .value = Limits::infinity()},
      {.text = "-INF", .ok = true, .value = -Limits::infinity()},
      {.text = "Infinity", .ok = true, .value = Limits::infinity()},
      {.text = "-infinity", .ok = true, .value = -Limits::infinity()},
      {.text = "nan", .ok = true, .value = Limits::quiet_NaN()},
      {.text = "-NaN", .ok = true, .value = Limits::quiet_NaN()},
      {.text = "1e999", .ok = true, .value = Limits::infinity()},
      {.text = "-1e999", .ok = true, .value = -Limits::infinity()},
      {.text = "1e-999", .ok = true, .value = 0.0},
      {.text = "-1e-999", .ok = true, .value = -0.0},
      {.text = "4.9406564584124654e-324", .ok = true, .value = Limits::denorm_min()},
      {.text = "1.0abc", .ok = false},
      {.text = "--1", .ok = false},
      {.text = "+-1", .ok = false},
      {.text = "-+1", .ok = false},
      {.text = "abc", .ok = false},
      {.text = "+", .ok = false},
      {.text = "-", .ok = false},
      {.text = "1,5", .ok = false},
      {.text = "0x10", .ok = false},
      {.text = "1e", .ok = false},
      {.text = "inf5", .ok = false},
      {.text = "1.0.0", .ok = false},
  };
  for (const Case& c : cases) {
    // The token ends at white space, or at the end of the data.
    for (const std::string& text : {"  " + std::string(c.text) + "\n", std::string(c.text)}) {
      SCOPED_TRACE("'" + text + "'");
      TextSource source(text);
      double value = kUntouched;
      const ZEVAResult result = source->ReadDouble(value);
      EXPECT_EQ(c.ok, result.IsSuccess());
      const double expected = c.ok ? c.value : kUntouched;  // a failed read leaves the value
      EXPECT_TRUE(SameDouble(expected, value)) << Describe(value);
    }
  }
}

TEST(TextBufferNumbers, AFailedTripleChangesNoneOfTheThree) {
  // The first two numbers are valid and the third is not. That x and y still hold -1 and -2 shows
  // that results are stored only once all three have been read.
  TextSource source("1.5 2.5 oops 4.5");
  double x = -1, y = -2, z = -3;
  EXPECT_TRUE(source->Read3Doubles(x, y, z).IsFailure());
  EXPECT_EQ(-1, x);
  EXPECT_EQ(-2, y);
  EXPECT_EQ(-3, z);
}

TEST(TextBufferNumbers, ANumberSplitByABlockBoundaryReadsWhole) {
  for (size_t before : {size_t{1}, size_t{3}, size_t{6}}) {
    SCOPED_TRACE(before);
    // The blanks place the number so that 1, 3 or 6 of its characters end the first block: "1",
    // "123" or "123.45". The rest, for example "6e-2", comes from the next block and must be
    // joined to it.
    const std::string text = std::string(kBlock - before, ' ') + "123.456e-2 7";
    TextSource source(text);
    double a = 0, b = 0;
    ASSERT_TRUE(source->ReadDouble(a).IsSuccess());
    ASSERT_TRUE(source->ReadDouble(b).IsSuccess());
    // Compared exactly, so the joined digits must give the same double as the literal 1.23456.
    EXPECT_EQ(1.23456, a);
    EXPECT_EQ(7.0, b);
  }
}

TEST(TextBufferEndOfData, TokenReadsReturnFailureInsteadOfThrowing) {
  for (const char* text : {"", "  \n\t \r\n"}) {
    SCOPED_TRACE(std::string("'") + text + "'");
    {
      // Each check gets a source of its own, since the read before it would already have used up
      // the white space.
      TextSource source(text);
      double value = 3.0;
      EXPECT_TRUE(source->ReadDouble(value).IsFailure());
      EXPECT_EQ(3.0, value);
    }
    {
      TextSource source(text);
      // Filled beforehand so that the empty string found afterwards proves that the failed read
      // wrote a terminator.
      char keyword[6] = "xxxxx";
      EXPECT_TRUE(source->ReadAsciiStringWithoutLineFeed(keyword, 5).IsFailure());
      EXPECT_STREQ("", keyword);
    }
    {
      TextSource source(text);
      // False means the end of the data was reached without finding another character.
      EXPECT_FALSE(source->SkipWhiteSpace());
      EXPECT_FALSE(source->NextIs("solid"));
    }
  }
  TextSource source("so");
  char keyword[6];
  // Five characters are asked for and two are there. The read fails but hands over "so" with a
  // terminator, and it consumes both, so the ReadLine below finds nothing.
  EXPECT_TRUE(source->ReadAsciiStringWithoutLineFeed(keyword, 5).IsFailure());
  EXPECT_STREQ("so", keyword) << "what was there is kept";
  std::string line = "untouched";
  EXPECT_TRUE(source->ReadLine(line).IsFailure());
}

TEST(TextBufferLines, LinesEndAtAnyOfTheThreeLineEnds) {
  // The pair \r\n has to count as one line end, or an empty line would appear between "facet" and
  // "outer". Two line feeds in a row do give an empty line, and "last" is a full line although no
  // line end follows it.
  TextSource source("solid a\nfacet\r\nouter\rend\n\nlast");
  const char* expected[] = {"solid a", "facet", "outer", "end", "", "last"};
  for (const char* want : expected) {
    std::string line;
    ASSERT_TRUE(source->ReadLine(line).IsSuccess());
    EXPECT_EQ(want, line);
  }
  std::string line;
  EXPECT_TRUE(source->ReadLine(line).IsFailure());
}

TEST(TextBufferLines, ALineLongerThanABlockAndNamesInUtf8) {
  // A line of one and a half blocks cannot fit in a single block, so ReadLine has to put it
  // together from several.
  const std::string longLine(kBlock + kBlock / 2, 'x');
  TextSource source(longLine + "\nsolid W\xC3\xBCrfel\xFF\n");
  std::string line;
  ASSERT_TRUE(source->ReadLine(line).IsSuccess());
  EXPECT_EQ(longLine, line);
  ZEVAString name;
  // Reads into a ZEVAString this time. The valid two-byte letter and the stray byte FF must both
  // come back unchanged.
  ASSERT_TRUE(source->ReadLine(name).IsSuccess());
  EXPECT_EQ("solid W\xC3\xBCrfel\xFF", name.ToUtf8());
}

TEST(TextBufferLines, SkipLineSkipsToTheNextLine) {
  TextSource source("header text\r\nsecond");
  // Takes the \r\n as a whole; leaving the \n behind would make the next ReadLine return an empty
  // line.
  EXPECT_TRUE(source->SkipLine().IsSuccess());
  std::string line;
  EXPECT_TRUE(source->ReadLine(line).IsSuccess());
  EXPECT_EQ("second", line);
  EXPECT_TRUE(source->SkipLine().IsFailure());
}

TEST(TextBufferKeywords, KeywordsAfterWhiteSpace) {
  TextSource source(" \t\r\n SOLID cube\n  outer  loop");
  // Looks past the leading white space without moving the position, so several keywords can be
  // tried in turn before one is read.
  EXPECT_TRUE(source->NextIs("solid")) << "case is ignored";
  EXPECT_FALSE(source->NextIs("endsolid"));
  char keyword[16];
  ASSERT_TRUE(source->ReadAsciiStringWithoutLineFeed(keyword, 5).IsSuccess()) << "NextIs consumed nothing";
  EXPECT_STREQ("SOLID", keyword);
  std::string rest;
  // Continues right behind the keyword, so the blank before "cube" belongs to the line. Only the
  // keyword reads skip leading white space.
  ASSERT_TRUE(source->ReadLine(rest).IsSuccess());
  EXPECT_EQ(" cube", rest);
  // The two leading blanks are skipped and not counted. Then 5 letters, 2 blanks and 3 letters
  // make up the 10 characters, which leaves "p" as the next one.
  ASSERT_TRUE(source->ReadAsciiStringWithoutLineFeed(keyword, 10).IsSuccess());
  EXPECT_STREQ("outer  loo", keyword) << "exactly the count, white space inside included";
  EXPECT_EQ('p', source->ReadChar());
}

TEST(TextBufferKeywords, SkipCharsSkipsOnlyTheGivenSet) {
  TextSource source(" \t \tx y");
  EXPECT_TRUE(source->SkipChars(" \t").IsSuccess());
  EXPECT_EQ('x', source->ReadChar());
  // The next character is a blank and not in the set, so nothing is skipped, and that is still a
  // success.
  EXPECT_TRUE(source->SkipChars("z").IsSuccess());
  EXPECT_EQ(' ', source->ReadChar());
  // Only "y" is left, so skipping runs into the end of the data. That also counts as success, and
  // PeekChar then reports the end as -1.
  EXPECT_TRUE(source->SkipChars(" y").IsSuccess());
  EXPECT_EQ(-1, source->PeekChar());
}

TEST(TextBufferFromBinary, ATextBufferMadeFromABinaryOneStartsAtItsPosition) {
  TempDir dir;
  const std::string path = dir.Write("mixed.stl", std::string("solid name\nfacet normal 1 2 3\n"));
  ZEVAFileHandle file(new ZEVAFile(path.c_str()));
  ZEVADefaultBinaryBuffer binary(file, false);
  char start[6];
  ASSERT_TRUE(binary.ReadAsciiStringWithoutLineFeed(start, 5).IsSuccess());
  // The text buffer takes over the position reached, 5 bytes after "solid", and from then on moves
  // independently. Reading the rest of the line through it leaves the binary buffer in front of
  // the same blank.
  ZEVADefaultTxtBuffer text(binary);
  EXPECT_EQ(5u, text.GetPosition());
  std::string line;
  ASSERT_TRUE(text.ReadLine(line).IsSuccess());
  EXPECT_EQ(" name", line);
  EXPECT_EQ(' ', binary.ReadChar()) << "the binary buffer did not move";
}

}  // namespace
