// The plug-in's process-wide options: registration, defaults, re-registration and use from
// several threads.
#include "ZEVASTLOptionDoc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Init runs before and after each test because the options belong to the whole process: a value
// one test changes would otherwise still hold in the next.
class OptionDoc : public ::testing::Test {
 protected:
  void SetUp() override { ZEVASTLOptionDoc::Init(); }
  void TearDown() override { ZEVASTLOptionDoc::Init(); }
};

TEST_F(OptionDoc, InitRegistersBothOptionsWithTheirDefaults) {
  ZEVAOption* saveMode = ZEVASTLOptionDoc::_pSaveMode.load();
  ZEVAOption* translate = ZEVASTLOptionDoc::_pTranslateAttributes.load();
  ASSERT_NE(nullptr, saveMode);
  ASSERT_NE(nullptr, translate);
  // The pointer kept by the class and the one found by name must be the same object, or a value a
  // host sets by name would not reach the code that reads through the pointer.
  EXPECT_EQ(saveMode, ZEVAInternalOptionManager::FindOption(ZEVAString(ZEVAOptionName::XGeneric_SaveMode)));
  EXPECT_EQ(translate, ZEVAInternalOptionManager::FindOption(ZEVAString(ZEVAOptionName::TranslateAttributes)));
  ZEVAValue value;
  ASSERT_TRUE(saveMode->GetValue(value).IsSuccess());
  EXPECT_EQ(ZEVAValueType::Integer, value.GetType());
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(saveMode));
  ASSERT_TRUE(translate->GetValue(value).IsSuccess());
  EXPECT_EQ(ZEVAValueType::Boolean, value.GetType());
  EXPECT_TRUE(ZEVASTLOptionDoc::TranslateAttributes());
  EXPECT_FALSE(ZEVASTLOptionDoc::StringentFormatCheck());
}

TEST_F(OptionDoc, InitAgainRestoresTheDefaultsOnTheSameObjects) {
  ZEVAOption* saveMode = ZEVASTLOptionDoc::_pSaveMode.load();
  ZEVAOption* translate = ZEVASTLOptionDoc::_pTranslateAttributes.load();
  // All three settings are moved off their defaults first (save mode 2 to 0, the flags to their
  // opposites), so the checks after Init can pass only if Init wrote each of them back.
  saveMode->SetValue(ZEVAValue(int32_t{0}));
  translate->SetValue(ZEVAValue(false));
  ZEVASTLOptionDoc::_stringentFormatCheck = true;
  EXPECT_FALSE(ZEVASTLOptionDoc::TranslateAttributes());
  EXPECT_TRUE(ZEVASTLOptionDoc::StringentFormatCheck()) << "a host may set the strict check";
  ZEVASTLOptionDoc::Init();
  // Init resets the values in place. Pointers fetched before a second Init therefore stay usable.
  EXPECT_EQ(saveMode, ZEVASTLOptionDoc::_pSaveMode.load());
  EXPECT_EQ(translate, ZEVASTLOptionDoc::_pTranslateAttributes.load());
  EXPECT_EQ(2, ZEVAOptionUtils::GetIntValue(saveMode));
  EXPECT_TRUE(ZEVASTLOptionDoc::TranslateAttributes());
  EXPECT_FALSE(ZEVASTLOptionDoc::StringentFormatCheck());
}

// The keys and values a host gives a document are the framework's own texts: every host and the
// document take them from these constants, so only here are they spelt out.
TEST_F(OptionDoc, UserKeysAndValuesAreTheFrameworksTexts) {
  EXPECT_STREQ("*.Writer.SaveMode", ZEVASTLOptionDoc::kSaveModeUserKey);
  EXPECT_STREQ("TranslateAttributes", ZEVASTLOptionDoc::kTranslateAttributesUserKey);
  EXPECT_STREQ("*.Writer.TextPrecision", ZEVASTLOptionDoc::kTextPrecisionUserKey);
  EXPECT_STREQ("*.Writer.FlushToDisk", ZEVASTLOptionDoc::kFlushToDiskUserKey);
  EXPECT_STREQ(ZEVAOptionName::TranslateAttributes, ZEVASTLOptionDoc::kTranslateAttributesUserKey)
      << "colour translation has one name, process-wide and for a document";
  EXPECT_EQ(0, ZEVASTLOptionDoc::kSaveModeText);
  EXPECT_EQ(2, ZEVASTLOptionDoc::kSaveModeBinary);
  EXPECT_STREQ("double", ZEVASTLOptionDoc::kTextPrecisionDouble);
  EXPECT_STREQ("float", ZEVASTLOptionDoc::kTextPrecisionFloat);
}

TEST_F(OptionDoc, InstancesCarryNoState) {
  ZEVASTLOptionDoc a, b;
  a = b;
  a = ZEVASTLOptionDoc();
  // An empty class has size 1 in C++, so a data member of four bytes or a virtual function added
  // later would show up here.
  EXPECT_EQ(1u, sizeof(ZEVASTLOptionDoc));
}

TEST_F(OptionDoc, ColourTranslationIsReadWhileAnotherThreadSwitchesIt) {
  ZEVAOption* translate = ZEVASTLOptionDoc::_pTranslateAttributes.load();
  std::atomic<bool> stop{false};
  std::atomic<long> onCount{0};
  std::thread reader([&] {
    // How often the reader sees true depends on scheduling, so the count is not checked; the loop
    // only has to run alongside the writes.
    while (!stop.load())
      if (ZEVASTLOptionDoc::TranslateAttributes()) ++onCount;
  });
  for (int i = 0; i < 20000; ++i) translate->SetValue(ZEVAValue(i % 2 == 0));
  // The loop already ends on false (i = 19999 is odd), but this write keeps the final value
  // independent of the loop count.
  translate->SetValue(ZEVAValue(false));
  stop = true;
  // The reader uses stop and onCount by reference, so it must be joined before they go out of
  // scope.
  reader.join();
  EXPECT_FALSE(ZEVASTLOptionDoc::TranslateAttributes()) << "the last value written is the one read";
}

}  // namespace
