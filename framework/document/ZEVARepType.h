// Named representation types and sets of them.
#pragma once

#include "ZEVAFrameworkExport.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"

#include <cstddef>
#include <vector>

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

class ZEVA_FRAMEWORK_API ZEVARepTypes {
 public:
  // Appends the type, also when the set holds it already.
  ZEVAResult Add(const ZEVARepType& type);
  bool DoesContain(const ZEVARepType& type) const noexcept;
  size_t Count() const noexcept { return types_.size(); }
  const ZEVARepType& operator[](size_t index) const noexcept { return types_[index]; }

 private:
  std::vector<ZEVARepType> types_;
};
