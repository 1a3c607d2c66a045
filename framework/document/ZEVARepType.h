// A named representation type.
#pragma once

#include "ZEVAFrameworkExport.h"
#include "ZEVAString.h"

// Identifies a representation type by its name alone: two objects made separately from equal names
// compare equal, which is what ZEVARepTypes::DoesContain relies on.
class ZEVA_FRAMEWORK_API ZEVARepType {
 public:
  ZEVARepType() = default;
  explicit ZEVARepType(const ZEVAString& name) : name_(name) {}
  explicit ZEVARepType(const char* name) : name_(name) {}

  const ZEVAString& GetName() const noexcept { return name_; }
  bool operator==(const ZEVARepType& other) const noexcept { return name_ == other.name_; }

 private:
  ZEVAString name_;
};
