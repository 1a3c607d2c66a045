// Values, options, the process-wide option manager and the option names the framework defines.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"

#include <atomic>
#include <cstdint>
#include <mutex>

enum class ZEVAValueType : int32_t {
  None = 0,
  Integer = 1,
  Boolean = 2,
  Double = 3,
  String = 4,
};

class ZEVA_BASE_API ZEVAValue {
 public:
  ZEVAValue() = default;
  explicit ZEVAValue(int32_t value) : type_(ZEVAValueType::Integer), int_(value) {}
  explicit ZEVAValue(bool value) : type_(ZEVAValueType::Boolean), bool_(value) {}
  explicit ZEVAValue(double value) : type_(ZEVAValueType::Double), double_(value) {}
  explicit ZEVAValue(const ZEVAString& value) : type_(ZEVAValueType::String), string_(value) {}
  // A value of the given type made from text: type 4 keeps it as text, the others parse it.
  ZEVAValue(const ZEVAString& text, int32_t valueType);

  ZEVAValueType GetType() const noexcept { return type_; }
  // Conversions between the kinds: a failure when the value cannot be taken as that kind.
  ZEVAResult GetInt(int32_t& out) const;
  ZEVAResult GetBool(bool& out) const;
  ZEVAResult GetDouble(double& out) const;
  ZEVAResult GetString(ZEVAString& out) const;

  bool operator==(const ZEVAValue& other) const = default;

 private:
  ZEVAValueType type_ = ZEVAValueType::None;
  int32_t int_ = 0;
  bool bool_ = false;
  double double_ = 0.0;
  ZEVAString string_;
};

// A named value of one kind, the kind of the value it was made with. Reads and writes are safe
// from several threads at once; integer and boolean values are also kept in one atomic word, so
// that reading them in a hot loop costs no lock.
class ZEVA_BASE_API ZEVAOption {
 public:
  ZEVAOption(const ZEVAString& name, const ZEVAValue& value);

  const ZEVAString& GetName() const noexcept { return name_; }
  ZEVAValueType GetKind() const noexcept { return kind_.load(std::memory_order_acquire); }
  ZEVAResult GetValue(ZEVAValue& out) const;
  // Takes a value of the option's kind, or one that converts to it exactly (see Convert). Any
  // other value is refused: a failure, a warning event naming the option and the value, and the
  // option keeps the value it had. An option made without a kind takes the first value's.
  ZEVAResult SetValue(const ZEVAValue& value);
  // The value as the option would take it: an integer option takes an integral double in its
  // range and a decimal integer text; a boolean option the integers and integral doubles 0 and
  // 1 and the texts "0", "1", "true" and "false" in any case; a double option an integer and a
  // number text; a text option only text. A failure, and out untouched, for anything else.
  ZEVAResult Convert(const ZEVAValue& value, ZEVAValue& out) const;
  // The value when it is an integer or a boolean; false for other kinds.
  bool GetScalar(ZEVAValueType& type, int32_t& value) const noexcept;

 private:
  friend class ZEVAInternalOptionManager;
  static uint64_t Pack(const ZEVAValue& value) noexcept;
  // Registration anew: the default gives the option its kind and its value.
  void Reset(const ZEVAValue& value);

  ZEVAString name_;
  std::atomic<ZEVAValueType> kind_;
  mutable std::mutex mutex_;
  ZEVAValue value_;
  std::atomic<uint64_t> scalar_{0};  // kind in bits 32 to 39, value in bits 0 to 31
};

class ZEVA_BASE_API ZEVAOptionUtils {
 public:
  // False for a null option or a value that is not a boolean or an integer.
  static bool GetBoolValue(const ZEVAOption* option);
  // 0 for a null option or a value that cannot be taken as an integer.
  static int32_t GetIntValue(const ZEVAOption* option);
};

// Owns every process-wide option; options live until the process ends, so pointers to them stay
// valid across loading and unloading of plug-ins.
class ZEVA_BASE_API ZEVAInternalOptionManager {
 public:
  // Registers the name with its default; a name registered before keeps its option object and
  // takes the new default as its value.
  static ZEVAOption* AddOption(const ZEVAString& name, int32_t defaultValue);
  static ZEVAOption* AddOption(const ZEVAString& name, bool defaultValue);
  static ZEVAOption* AddOption(const ZEVAString& name, const ZEVAValue& defaultValue);
  // Null when the name was never registered.
  static ZEVAOption* FindOption(const ZEVAString& name);
};

struct ZEVAOptionName {
  static constexpr const char* SaveMode = "SaveMode";
  static constexpr const char* XGeneric_SaveMode = "XGeneric.SaveMode";
  static constexpr const char* TranslateAttributes = "TranslateAttributes";
};

class ZEVA_BASE_API ZEVAEnvironment {
 public:
  // Success when the variable is set and holds a decimal integer (optionally signed, surrounded by
  // blanks); value is untouched otherwise.
  static ZEVAResult GetVariable(const char* name, int32_t& value);
  static ZEVAResult GetVariable(const char* name, ZEVAString& value);
};
