// Values, options, the process-wide option manager and the environment.
#include "ZEVAOption.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Value, ConversionsBetweenKinds) {
  struct Case {
    const char* what;
    ZEVAValue value;
    std::optional<int32_t> asInt;
    std::optional<bool> asBool;
    std::optional<double> asDouble;
    std::optional<std::string> asString;
  };
  const Case cases[] = {
      {"integer", ZEVAValue(int32_t{5}), 5, true, 5.0, "5"},
      {"zero", ZEVAValue(int32_t{0}), 0, false, 0.0, "0"},
      {"boolean", ZEVAValue(true), 1, true, std::nullopt, "true"},
      {"double", ZEVAValue(2.5), std::nullopt, std::nullopt, 2.5, std::nullopt},
      {"numeric text", ZEVAValue(ZEVAString("12")), 12, std::nullopt, std::nullopt, "12"},
      {"other text", ZEVAValue(ZEVAString("binary")), std::nullopt, std::nullopt, std::nullopt, "binary"},
      {"no kind", ZEVAValue(), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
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

TEST(Value, MadeFromTextOfAGivenType) {
  struct Case {
    const char* text;
    int32_t type;
    ZEVAValue expected;
  };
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
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(&option));
  ASSERT_TRUE(option.SetValue(ZEVAValue(ZEVAString("0"))).IsSuccess());
  EXPECT_EQ(0, ZEVAOptionUtils::GetIntValue(&option)) << "text that holds an integer counts as one";
  ZEVAOption empty(ZEVAString("Empty"), ZEVAValue());
  EXPECT_TRUE(empty.GetValue(value).IsFailure());
}

TEST(OptionUtils, IntegerAndBooleanReadings) {
  struct Case {
    const char* what;
    ZEVAValue value;
    int32_t asInt;
    bool asBool;
  };
  const Case cases[] = {
      {"integer 2", ZEVAValue(int32_t{2}), 2, true},
      {"integer 0", ZEVAValue(int32_t{0}), 0, false},
      {"negative", ZEVAValue(int32_t{-5}), -5, true},
      {"true", ZEVAValue(true), 1, true},
      {"false", ZEVAValue(false), 0, false},
      {"text 7", ZEVAValue(ZEVAString("7")), 7, false},
      {"text true", ZEVAValue(ZEVAString("true")), 0, false},
      {"double", ZEVAValue(3.5), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZEVAOption option(ZEVAString("Reading"), c.value);
    EXPECT_EQ(c.asInt, ZEVAOptionUtils::GetIntValue(&option));
    EXPECT_EQ(c.asBool, ZEVAOptionUtils::GetBoolValue(&option));
  }
  EXPECT_EQ(0, ZEVAOptionUtils::GetIntValue(nullptr));
  EXPECT_FALSE(ZEVAOptionUtils::GetBoolValue(nullptr));
}

TEST(OptionManager, RegisteringANameAgainKeepsTheObjectAndTakesTheNewDefault) {
  const ZEVAString name("OptionTest.Reregistered");
  EXPECT_EQ(nullptr, ZEVAInternalOptionManager::FindOption(name));
  ZEVAOption* first = ZEVAInternalOptionManager::AddOption(name, int32_t{2});
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(first));
  first->SetValue(ZEVAValue(int32_t{7}));
  ZEVAOption* second = ZEVAInternalOptionManager::AddOption(name, int32_t{3});
  EXPECT_EQ(first, second) << "pointers handed out earlier stay valid";
  EXPECT_EQ(3, ZEVAOptionUtils::GetIntValue(first));
  EXPECT_EQ(first, ZEVAInternalOptionManager::FindOption(name));

  ZEVAOption* flag = ZEVAInternalOptionManager::AddOption(ZEVAString("OptionTest.Flag"), true);
  ASSERT_NE(nullptr, flag);
  EXPECT_NE(first, flag);
  EXPECT_TRUE(ZEVAOptionUtils::GetBoolValue(flag));
  ZEVAValue value;
  ASSERT_TRUE(flag->GetValue(value).IsSuccess());
  EXPECT_EQ(ZEVAValueType::Boolean, value.GetType());
}

TEST(Option, ReadsAndWritesFromSeveralThreadsSeeWholeValues) {
  // Writers switch the value between kinds; every reader must see the same number throughout.
  ZEVAOption* option = ZEVAInternalOptionManager::AddOption(ZEVAString("OptionTest.Threads"), int32_t{7});
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&, w] {
      for (int i = 0; i < 20000; ++i)
        option->SetValue((i + w) % 2 ? ZEVAValue(int32_t{7}) : ZEVAValue(ZEVAString("7")));
    });
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&] {
      while (!stop.load()) {
        if (ZEVAOptionUtils::GetIntValue(option) != 7) ++wrong;
        ZEVAValue value;
        int32_t number = 0;
        if (option->GetValue(value).IsFailure() || value.GetInt(number).IsFailure() || number != 7) ++wrong;
      }
    });
  threads[0].join();
  threads[1].join();
  stop = true;
  for (size_t t = 2; t < threads.size(); ++t) threads[t].join();
  EXPECT_EQ(0, wrong.load());
}

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(Environment, IntegerVariables) {
  struct Case {
    const char* text;  // null: not set
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"2", 2},     {"0", 0},           {" 2 ", 2},         {"\t5\t", 5},   {"+1", 1},
      {"-3", -3},   {nullptr, {}},      {"", {}},           {"  ", {}},     {"2x", {}},
      {"abc", {}},  {"1.5", {}},        {"0x10", {}},       {"99999999999", {}},
      {"--1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? std::string("'") + c.text + "'" : std::string("unset"));
    ScopedVariable variable("ZEVA_TEST_VARIABLE", c.text);
    int32_t value = -77;
    EXPECT_EQ(c.value.has_value(), ZEVAEnvironment::GetVariable("ZEVA_TEST_VARIABLE", value).IsSuccess());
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
  ScopedVariable unset("ZEVA_TEST_VARIABLE", nullptr);
  text = ZEVAString("kept");
  EXPECT_TRUE(ZEVAEnvironment::GetVariable("ZEVA_TEST_VARIABLE", text).IsFailure());
  EXPECT_EQ("kept", text.ToUtf8());
}

}  // namespace
