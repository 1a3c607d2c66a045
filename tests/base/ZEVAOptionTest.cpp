// Values, options, the process-wide option manager and the environment.
#include "ZEVAEnvironment.h"
#include "ZEVAInternalOptionManager.h"
#include "ZEVAOption.h"
#include "ZEVAOptionUtils.h"
#include "ZEVAValue.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each row gives one value and what the four getters make of it. The conversions are not
// symmetric: a boolean reads as the integer 1 but not as a double, and the text "12" reads as an
// integer but neither as a boolean nor as a double.
TEST(Value, ConversionsBetweenKinds) {
  struct Case {
    const char* what;
    ZEVAValue value;
    // An optional left empty says that the conversion must fail, so a row names only the
    // conversions that succeed.
    std::optional<int32_t> asInt = std::nullopt;
    std::optional<bool> asBool = std::nullopt;
    std::optional<double> asDouble = std::nullopt;
    std::optional<std::string> asString = std::nullopt;
  };
  const Case cases[] = {
      {.what = "integer", .value = ZEVAValue(int32_t{5}), .asInt = 5, .asBool = true, .asDouble = 5.0, .asString = "5"},
      {.what = "zero", .value = ZEVAValue(int32_t{0}), .asInt = 0, .asBool = false, .asDouble = 0.0, .asString = "0"},
      {.what = "boolean", .value = ZEVAValue(true), .asInt = 1, .asBool = true, .asString = "true"},
      {.what = "double", .value = ZEVAValue(2.5), .asDouble = 2.5},
      {.what = "numeric text", .value = ZEVAValue(ZEVAString("12")), .asInt = 12, .asString = "12"},
      {.what = "other text", .value = ZEVAValue(ZEVAString("binary")), .asString = "binary"},
      {.what = "no kind", .value = ZEVAValue()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The starting values serve as markers: value_or falls back to the same ones below, so a
    // getter that fails must also leave its output as it was.
    int32_t i = -99;
    bool b = false;
    double d = -99;
    ZEVAString s("untouched");
    EXPECT_EQ(c.asInt.has_value(), c.value.GetInt(i).IsSuccess());
    EXPECT_EQ(c.asInt.value_or(-99), i);
    EXPECT_EQ(c.asBool.has_value(), c.value.GetBool(b).IsSuccess());
    EXPECT_EQ(c.asBool.value_or(false), b);
    EXPECT_EQ(c.asDouble.has_value(), c.value.GetDouble(d).IsSuccess());
    EXPECT_EQ(c.asDouble.value_or(-99), d);
    EXPECT_EQ(c.asString.has_value(), c.value.GetString(s).IsSuccess());
    EXPECT_EQ(c.asString.value_or("untouched"), s.ToUtf8());
  }
}

// The constructor reports bad text through the value itself: text that does not fit the asked type
// gives a value without a kind, the same as ZEVAValue().
TEST(Value, MadeFromTextOfAGivenType) {
  struct Case {
    const char* text;
    int32_t type;
    ZEVAValue expected;
  };
  // The rows show type 1 as integer, 2 as boolean, 3 as double and 4 as text, while 9 names no
  // kind. Integer text may have blanks around it and a plus sign, but "4x" is refused as a whole
  // and not read as 4. Empty text is a value only for type 4.
  const Case cases[] = {
      {"42", 1, ZEVAValue(int32_t{42})},
      {" -7 ", 1, ZEVAValue(int32_t{-7})},
      {"+3", 1, ZEVAValue(int32_t{3})},
      {"4x", 1, ZEVAValue()},
      {"", 1, ZEVAValue()},
      {"true", 2, ZEVAValue(true)},
      {"0", 2, ZEVAValue(false)},
      {"yes", 2, ZEVAValue()},
      {"2.5", 3, ZEVAValue(2.5)},
      {"", 3, ZEVAValue()},
      {"cube.stl", 4, ZEVAValue(ZEVAString("cube.stl"))},
      {"", 4, ZEVAValue(ZEVAString(""))},
      {"1", 9, ZEVAValue()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' as type " + std::to_string(c.type));
    const ZEVAValue value(ZEVAString(c.text), c.type);
    // The kind is compared on its own as well, so that a failure tells a wrong kind from a wrong
    // value of the right kind.
    EXPECT_EQ(c.expected.GetType(), value.GetType());
    EXPECT_TRUE(c.expected == value);
  }
}

TEST(Option, GetAndSetValue) {
  ZEVAOption option(ZEVAString("Local"), ZEVAValue(int32_t{2}));
  EXPECT_EQ("Local", option.GetName().ToUtf8());
  ZEVAValue value;
  ASSERT_TRUE(option.GetValue(value).IsSuccess());
  EXPECT_TRUE(value == ZEVAValue(int32_t{2}));
  EXPECT_TRUE(option.SetValue(ZEVAValue()).IsFailure()) << "a value without a kind is refused";
  // The refused value above must not have touched the option, which still reads as the 2 it was
  // made with.
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(&option));
  ASSERT_TRUE(option.SetValue(ZEVAValue(ZEVAString("0"))).IsSuccess());
  EXPECT_EQ(0, ZEVAOptionUtils::GetIntValue(&option)) << "text that holds an integer counts as one";
  // An option can be made without a value, but then GetValue fails instead of handing out a value
  // without a kind.
  ZEVAOption empty(ZEVAString("Empty"), ZEVAValue());
  EXPECT_TRUE(empty.GetValue(value).IsFailure());
}

// An option keeps the kind it was made with: what converts exactly is taken as that kind, anything
// else is refused with a warning that names the option, and the option keeps its value.
TEST(Option, KeepsItsKind) {
  struct Case {
    const char* what;
    ZEVAValue initial;
    ZEVAValue given;
    std::optional<ZEVAValue> taken;  // nullopt: refused
  };
  // The integer rows hold the line at exact conversion: the double 2.0 is taken, 0.5 is refused,
  // and 4294967296.0 is refused because it is 2 to the power of 32 and an int32_t ends at
  // 2147483647. Text is stricter than a double, since "2.0" is refused. A boolean takes 0 and 1 in
  // any of the kinds, but not 2.
  const Case cases[] = {
      {"integer takes an integer", ZEVAValue(int32_t{2}), ZEVAValue(int32_t{0}), ZEVAValue(int32_t{0})},
      {"integer takes an integral double", ZEVAValue(int32_t{0}), ZEVAValue(2.0), ZEVAValue(int32_t{2})},
      {"integer takes a negative integral double", ZEVAValue(int32_t{0}), ZEVAValue(-7.0), ZEVAValue(int32_t{-7})},
      {"integer takes integer text", ZEVAValue(int32_t{2}), ZEVAValue(ZEVAString("0")), ZEVAValue(int32_t{0})},
      {"integer takes text 1", ZEVAValue(int32_t{2}), ZEVAValue(ZEVAString("1")), ZEVAValue(int32_t{1})},
      {"integer refuses a word", ZEVAValue(int32_t{2}), ZEVAValue(ZEVAString("binary")), std::nullopt},
      {"integer refuses a fraction", ZEVAValue(int32_t{2}), ZEVAValue(0.5), std::nullopt},
      {"integer refuses a double beyond its range", ZEVAValue(int32_t{2}), ZEVAValue(4294967296.0), std::nullopt},
      {"integer refuses a not-a-number", ZEVAValue(int32_t{2}), ZEVAValue(std::nan("")), std::nullopt},
      {"integer refuses a boolean", ZEVAValue(int32_t{2}), ZEVAValue(false), std::nullopt},
      {"integer refuses text with a fraction", ZEVAValue(int32_t{2}), ZEVAValue(ZEVAString("2.0")), std::nullopt},
      {"boolean takes a boolean", ZEVAValue(true), ZEVAValue(false), ZEVAValue(false)},
      {"boolean takes text true", ZEVAValue(false), ZEVAValue(ZEVAString("true")), ZEVAValue(true)},
      {"boolean takes text in any case", ZEVAValue(true), ZEVAValue(ZEVAString("FaLsE")), ZEVAValue(false)},
      {"boolean takes text 1", ZEVAValue(false), ZEVAValue(ZEVAString("1")), ZEVAValue(true)},
      {"boolean takes text 0", ZEVAValue(true), ZEVAValue(ZEVAString("0")), ZEVAValue(false)},
      {"boolean takes integer 0", ZEVAValue(true), ZEVAValue(int32_t{0}), ZEVAValue(false)},
      {"boolean takes double 1", ZEVAValue(false), ZEVAValue(1.0), ZEVAValue(true)},
      {"boolean refuses integer 2", ZEVAValue(true), ZEVAValue(int32_t{2}), std::nullopt},
      {"boolean refuses text 2", ZEVAValue(true), ZEVAValue(ZEVAString("2")), std::nullopt},
      {"boolean refuses a word", ZEVAValue(true), ZEVAValue(ZEVAString("yes")), std::nullopt},
      {"double takes an integer", ZEVAValue(1.5), ZEVAValue(int32_t{3}), ZEVAValue(3.0)},
      {"double takes number text", ZEVAValue(1.5), ZEVAValue(ZEVAString("0.25")), ZEVAValue(0.25)},
      {"double refuses a boolean", ZEVAValue(1.5), ZEVAValue(true), std::nullopt},
      {"text takes text", ZEVAValue(ZEVAString("a")), ZEVAValue(ZEVAString("b")), ZEVAValue(ZEVAString("b"))},
      {"text refuses an integer", ZEVAValue(ZEVAString("a")), ZEVAValue(int32_t{1}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The capture is made anew for each case and before the option, so the event counts below
    // belong to this case alone.
    zevahost::EventCapture events;
    ZEVAOption option(ZEVAString("Test.Kind"), c.initial);
    const ZEVAResult result = option.SetValue(c.given);
    ZEVAValue now;
    ASSERT_TRUE(option.GetValue(now).IsSuccess());
    EXPECT_EQ(c.initial.GetType(), now.GetType()) << "the kind stays";
    EXPECT_EQ(c.initial.GetType(), option.GetKind());
    if (c.taken) {
      EXPECT_TRUE(result.IsSuccess());
      EXPECT_TRUE(now == *c.taken);
      // A value that had to be converted is taken silently; a warning here would be as wrong as a
      // missing one below.
      EXPECT_TRUE(events.Events().empty());
    } else {
      EXPECT_EQ(ZEVAResultCode::InvalidArgument, result.Code());
      EXPECT_TRUE(now == c.initial) << "a refused value leaves the one it had";
      const std::vector<std::string> warnings = events.Texts(ZEVAEventKind::Warning);
      ASSERT_EQ(1u, warnings.size());
      EXPECT_NE(std::string::npos, warnings[0].find("Test.Kind")) << warnings[0];
      // The warning carries its own line end, so a listener can print the text as it comes.
      EXPECT_EQ('\n', warnings[0].back());
      // Together with the single warning above, this rules out an event of some other kind beside
      // it.
      EXPECT_EQ(1u, events.Events().size());
    }
  }
}

// Follows a refusal through to the scalar readers: after a bad SetValue, GetIntValue and
// GetBoolValue must give the earlier setting and not the 0 or false they give for text they cannot
// read.
TEST(Option, RefusedValuesKeepTheScalarReadings) {
  ZEVAOption saveMode(ZEVAString("Test.SaveMode"), ZEVAValue(int32_t{2}));
  ZEVAOption translate(ZEVAString("Test.Translate"), ZEVAValue(true));
  zevahost::EventCapture events;
  saveMode.SetValue(ZEVAValue(ZEVAString("binary")));
  translate.SetValue(ZEVAValue(ZEVAString("on")));
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(&saveMode)) << "not read as 0, text";
  EXPECT_TRUE(ZEVAOptionUtils::GetBoolValue(&translate)) << "not read as false";
  ASSERT_TRUE(translate.SetValue(ZEVAValue(ZEVAString("TRUE"))).IsSuccess());
  EXPECT_TRUE(ZEVAOptionUtils::GetBoolValue(&translate));
  ASSERT_TRUE(saveMode.SetValue(ZEVAValue(0.0)).IsSuccess());
  EXPECT_EQ(0, ZEVAOptionUtils::GetIntValue(&saveMode));
  // One warning for "binary" and one for "on"; the accepted "TRUE" and 0.0 add none.
  EXPECT_EQ(2u, events.Texts(ZEVAEventKind::Warning).size());
}

// These readers return a plain number or flag and have no way to report a failure, so whatever
// they cannot read comes out as 0 or false.
TEST(OptionUtils, IntegerAndBooleanReadings) {
  struct Case {
    const char* what;
    ZEVAValue value;
    int32_t asInt;
    bool asBool;
  };
  // The two readings differ for text: "7" is the integer 7 but not true, and even the text "true"
  // reads as false. A double is not cut down to an integer, so 3.5 reads as 0 and not 3.
  const Case cases[] = {
      {.what = "integer 2", .value = ZEVAValue(int32_t{2}), .asInt = 2, .asBool = true},
      {.what = "integer 0", .value = ZEVAValue(int32_t{0}), .asInt = 0, .asBool = false},
      {.what = "negative", .value = ZEVAValue(int32_t{-5}), .asInt = -5, .asBool = true},
      {.what = "true", .value = ZEVAValue(true), .asInt = 1, .asBool = true},
      {.what = "false", .value = ZEVAValue(false), .asInt = 0, .asBool = false},
      {.what = "text 7", .value = ZEVAValue(ZEVAString("7")), .asInt = 7, .asBool = false},
      {.what = "text true", .value = ZEVAValue(ZEVAString("true")), .asInt = 0, .asBool = false},
      {.what = "double", .value = ZEVAValue(3.5), .asInt = 0, .asBool = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZEVAOption option(ZEVAString("Reading"), c.value);
    EXPECT_EQ(c.asInt, ZEVAOptionUtils::GetIntValue(&option));
    EXPECT_EQ(c.asBool, ZEVAOptionUtils::GetBoolValue(&option));
  }
  // A null option reads like an unreadable one, so a caller may pass on the result of a lookup
  // that found nothing.
  EXPECT_EQ(0, ZEVAOptionUtils::GetIntValue(nullptr));
  EXPECT_FALSE(ZEVAOptionUtils::GetBoolValue(nullptr));
}

TEST(OptionManager, RegisteringANameAgainKeepsTheObjectAndTakesTheNewDefault) {
  // The manager is shared by the whole process, so the name must be one that no other test
  // registers; otherwise the lookup below would not return null.
  const ZEVAString name("OptionTest.Reregistered");
  EXPECT_EQ(nullptr, ZEVAInternalOptionManager::FindOption(name));
  ZEVAOption* first = ZEVAInternalOptionManager::AddOption(name, int32_t{2});
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(first));
  // Moves the option away from its default, so that the 3 read later can only come from the second
  // registration, which overrides a value set in between.
  first->SetValue(ZEVAValue(int32_t{7}));
  ZEVAOption* second = ZEVAInternalOptionManager::AddOption(name, int32_t{3});
  EXPECT_EQ(first, second) << "pointers handed out earlier stay valid";
  EXPECT_EQ(3, ZEVAOptionUtils::GetIntValue(first));
  EXPECT_EQ(first, ZEVAInternalOptionManager::FindOption(name));

  // The type of the default picks the option's kind. GetBoolValue alone would not prove it,
  // because the integer 1 also reads as true, so the kind is checked as well.
  ZEVAOption* flag = ZEVAInternalOptionManager::AddOption(ZEVAString("OptionTest.Flag"), true);
  ASSERT_NE(nullptr, flag);
  EXPECT_NE(first, flag);
  EXPECT_TRUE(ZEVAOptionUtils::GetBoolValue(flag));
  ZEVAValue value;
  ASSERT_TRUE(flag->GetValue(value).IsSuccess());
  EXPECT_EQ(ZEVAValueType::Boolean, value.GetType());
}

// Two writers and three readers share one option. Each value written reads as 7, so any other
// number or a failed read means that a reader met a half-written value.
TEST(Option, ReadsAndWritesFromSeveralThreadsSeeWholeValues) {
  // Writers switch the value between kinds; every reader must see the same number throughout.
  ZEVAOption* option = ZEVAInternalOptionManager::AddOption(ZEVAString("OptionTest.Threads"), int32_t{7});
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      // The offset w sets the writers in opposite phase: at the same i one passes the integer
      // while the other passes the text.
      for (int i = 0; i < 20000; ++i)
        option->SetValue((i + w) % 2 ? ZEVAValue(int32_t{7}) : ZEVAValue(ZEVAString("7")));
    });
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&] {
      while (!stop.load()) {
        // Both ways of reading are tried: the scalar helper here, and below a value taken out of
        // the option and converted afterwards.
        if (ZEVAOptionUtils::GetIntValue(option) != 7) ++wrong;
        ZEVAValue value;
        int32_t number = 0;
        if (option->GetValue(value).IsFailure() || value.GetInt(number).IsFailure() || number != 7) ++wrong;
      }
    });
  // The writers were added first, so they are threads 0 and 1. They are joined before stop is set,
  // which keeps the readers going for as long as anything is written; the readers would never end
  // if they were joined first.
  threads[0].join();
  threads[1].join();
  stop = true;
  for (size_t t = 2; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(0, wrong.load());
}

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedVariable {
 public:
  // The old text is copied before the variable is changed, because the pointer from getenv may not
  // survive setenv. A null value clears the variable.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    // An empty saved_ means that the variable did not exist, so it is removed again; one that was
    // set to empty text is put back as empty.
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(Environment, IntegerVariables) {
  struct Case {
    const char* text;  // null: not set
    std::optional<int32_t> value;
  };
  // Blanks around the number and one sign are accepted, but the rest must be a decimal integer to
  // its end. 99999999999 is refused because it exceeds 2147483647, the largest int32_t.
  const Case cases[] = {
      {"2", 2},     {"0", 0},           {" 2 ", 2},         {"\t5\t", 5},   {"+1", 1},
      {"-3", -3},   {nullptr, {}},      {"", {}},           {"  ", {}},     {"2x", {}},
      {"abc", {}},  {"1.5", {}},        {"0x10", {}},       {"99999999999", {}},
      {"--1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string("'") + c.text + "'" : std::string("unset"));
    // Lives for one pass of the loop, so each case starts from the environment as it was before
    // the test.
    ScopedVariable variable("ZEVA_TEST_VARIABLE", c.text);
    int32_t value = -77;
    EXPECT_EQ(c.value.has_value(), ZEVAEnvironment::GetVariable("ZEVA_TEST_VARIABLE", value).IsSuccess());
    // A failed read leaves the caller's number alone, so a default put there beforehand survives.
    EXPECT_EQ(c.value.value_or(-77), value);
  }
  int32_t value = -77;
  EXPECT_TRUE(ZEVAEnvironment::GetVariable(nullptr, value).IsFailure());
}

TEST(Environment, TextVariables) {
  ScopedVariable variable("ZEVA_TEST_VARIABLE", "W\xC3\xBCrfel");
  ZEVAString text;
  ASSERT_TRUE(ZEVAEnvironment::GetVariable("ZEVA_TEST_VARIABLE", text).IsSuccess());
  EXPECT_EQ("W\xC3\xBCrfel", text.ToUtf8());
  // This second guard saves the text set by the first. They are destroyed in reverse order, so
  // that text comes back briefly before the first guard restores what stood there before the test.
  ScopedVariable unset("ZEVA_TEST_VARIABLE", nullptr);
  text = ZEVAString("kept");
  EXPECT_TRUE(ZEVAEnvironment::GetVariable("ZEVA_TEST_VARIABLE", text).IsFailure());
  EXPECT_EQ("kept", text.ToUtf8());
}

}  // namespace
