// Date text, unit names and the locale refresh.
#include "ZEVAUtilities.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// The times sit on edges: 86399 is the last second of the first day, 951782400 falls on the leap
// day of 2000, -1 lies before the epoch, and 4102444800 no longer fits a signed 32-bit integer.
TEST(Date, FormatsInUniversalTime) {
  struct Case {
    int64_t time;
    int32_t format;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "1970-01-01 00:00:00"},         {0, 1, "1970-01-01"},
      {86399, 0, "1970-01-01 23:59:59"},     {951782400, 0, "2000-02-29 00:00:00"},
      {1700000000, 0, "2023-11-14 22:13:20"}, {-1, 0, "1969-12-31 23:59:59"},
      {4102444800, 1, "2100-01-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    ZEVAString text;
    ASSERT_TRUE(ZEVADate::FormatDate(c.time, text, c.format, true).IsSuccess());
    EXPECT_EQ(c.text, text.ToUtf8());
  }
}

TEST(Date, LocalTimeHasTheSameShapeAndAnUnknownFormatFails) {
  ZEVAString text;
  ASSERT_TRUE(ZEVADate::FormatDate(1700000000, text, 0, false).IsSuccess());
  const std::string local = text.ToUtf8();
  // The host's time zone decides the digits, so only the layout is checked: 10 characters of date,
  // a space and 8 of time make 19, with the first colon at index 13.
  ASSERT_EQ(19u, local.size());
  EXPECT_EQ('-', local[4]);
  EXPECT_EQ(':', local[13]);
  // A known text goes in first, so that a failing call which cleared or partly wrote its output
  // would show.
  text = ZEVAString("kept");
  EXPECT_TRUE(ZEVADate::FormatDate(0, text, 2, true).IsFailure());
  EXPECT_TRUE(ZEVADate::FormatDate(0, text, -1, true).IsFailure());
  EXPECT_EQ("kept", text.ToUtf8());
}

TEST(Units, NamesOfTheUnitCodes) {
  struct Case {
    int32_t unit;
    const char* name;
  };
  const Case cases[] = {
      {ZEVAUnitMeter, "Meter"}, {ZEVAUnitCentimeter, "Centimeter"}, {ZEVAUnitInch, "Inch"},
      {4, "Millimeter"},        {ZEVAUnitFoot, "Foot"},             {ZEVAUnitMicrometer, "Micrometer"},
      {0, "Unknown"},           {7, "Unknown"},                     {-1, "Unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(c.name, ZEVAUnitValue::GetUnitAsString(c.unit).ToUtf8());
  }
}

TEST(Locale, RefreshLeavesTheProcessLocaleAsItIs) {
  // The string is copied because a later setlocale call may overwrite the storage the returned
  // pointer refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  RefreshACPLocale();
  EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
  // setlocale returns null where this locale is not installed, and the second half is then
  // skipped.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    RefreshACPLocale();
    EXPECT_STREQ(",", std::localeconv()->decimal_point) << "a host's numeric locale is not replaced";
    std::setlocale(LC_ALL, before.c_str());
  }
}

}  // namespace
