// A value of one of the kinds an option can hold, and its conversions between them.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"

#include <cstdint>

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
