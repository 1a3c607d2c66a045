// The text reader's number reading against std::from_chars, bit for bit, over the forms exporters
// write: printf's %.Ne and %.Nf with 1 to 17 digits, the shortest form, signs, both exponent
// letters, and digit strings at the edges of the reader's short way (2^53, powers of ten near
// 10^22, 19 digits).
#include "ZEVADefaultTxtBuffer.h"
#include "ZEVAFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using zevatest::TempDir;

// What the reader must give: std::from_chars on the text after an optional sign, with the sign
// applied afterwards, as a leading "+" is not part of from_chars' grammar.
double Expected(const std::string& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  double value = 0;
  const auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
  EXPECT_EQ(std::errc(), ec) << text;
  EXPECT_EQ(end, ptr) << text;
  return negative ? -value : value;
}

// The texts, made from one seeded generator so that a failure is the same on every run.
std::vector<std::string> ExporterTexts(size_t perForm) {
  std::mt19937_64 random(20261223);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  std::uniform_int_distribution<int> decade(-30, 30);
  std::uniform_int_distribution<int> digits(1, 17);
  std::uniform_int_distribution<int> coin(0, 3);
  const auto magnitude = [&] { return unit(random) * std::pow(10.0, decade(random)); };
  const auto sign = [&](std::string text) {
    const int pick = coin(random);
    if (pick == 0) return "-" + text;
    if (pick == 1) return "+" + text;
    return text;
  };
  std::vector<std::string> texts;
  char buffer[64];
  for (size_t i = 0; i < perForm; ++i) {
    // %.Ne, as most exporters write their numbers (1 to 17 significant digits).
    std::snprintf(buffer, sizeof buffer, "%.*e", digits(random) - 1, magnitude());
    std::string e = buffer;
    if (coin(random) == 0)
      for (char& c : e)
        if (c == 'e') c = 'E';
    texts.push_back(sign(e));
    // %.Nf for numbers a mesh holds (below 10^7), 0 to 10 decimals.
    std::snprintf(buffer, sizeof buffer, "%.*f", digits(random) % 11,
                  unit(random) * std::pow(10.0, decade(random) % 7));
    texts.push_back(sign(buffer));
    // The shortest form that reads back, as this library and others write.
    const double value = magnitude();
    texts.push_back(sign(std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr)));
    const float single = static_cast<float>(value);
    texts.push_back(sign(std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, single).ptr)));
    // Digit strings at the edges of the short way: up to 19 digits (beyond 2^53 and below),
    // a point anywhere, exponents around +-22.
    std::string run;
    const int length = 1 + static_cast<int>(random() % 19);
    for (int k = 0; k < length; ++k) run += static_cast<char>('0' + random() % 10);
    if (random() % 2) run.insert(random() % (run.size() + 1), ".");
    if (run == ".") run = "0.";
    if (random() % 2) run += (random() % 2 ? "e" : "e+") + std::to_string(static_cast<int>(random() % 30));
    else if (random() % 2) run += "e-" + std::to_string(static_cast<int>(random() % 30));
    texts.push_back(sign(run));
  }
  // Exactly at the edges.
  for (const char* text : {"9007199254740992", "9007199254740993", "9007199254740993.0", "1e22", "1e23", "1e-22",
                           "1e-23", "4.9406564584124654e-324", "1.7976931348623157e308", "0.000", "-0", "+0.0e0",
                           "1234567890123456789", "123456789012345678.9e-10", "0.1", "0.3", "2.2250738585072014e-308"})
    texts.emplace_back(text);
  return texts;
}

TEST(TextNumberDifferential, ExporterFormsReadAsFromCharsReadsThem) {
  // Five forms each: about 1.5 million numbers, some 30 MB of text.
  const std::vector<std::string> texts = ExporterTexts(300000);
  std::string joined;
  joined.reserve(texts.size() * 24);
  for (size_t i = 0; i < texts.size(); ++i) {
    joined += texts[i];
    joined += i % 3 == 0 ? "\n" : (i % 3 == 1 ? " " : "\t");
  }
  TempDir dir;
  const std::string path = dir.Write("numbers.txt", joined);
  ZEVAFileHandle file(new ZEVAFile(path.c_str()));
  ZEVADefaultTxtBuffer buffer(file, false);
  size_t mismatches = 0;
  for (const std::string& text : texts) {
    double read = 0;
    ASSERT_TRUE(buffer.ReadDouble(read).IsSuccess()) << text;
    const double expected = Expected(text);
    if (std::bit_cast<uint64_t>(read) != std::bit_cast<uint64_t>(expected) && mismatches++ < 20)
      ADD_FAILURE() << text << " read as " << read << ", from_chars gives " << expected;
  }
  EXPECT_EQ(0u, mismatches);
  double after = 0;
  EXPECT_TRUE(buffer.ReadDouble(after).IsFailure()) << "every number was read, and only those";
}

}  // namespace
