// The names of the options the framework itself defines.
#pragma once

struct ZEVAOptionName {
  static constexpr const char* SaveMode = "SaveMode";
  static constexpr const char* XGeneric_SaveMode = "XGeneric.SaveMode";
  static constexpr const char* TranslateAttributes = "TranslateAttributes";
};
