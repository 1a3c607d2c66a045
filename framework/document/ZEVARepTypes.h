// A set of representation types, in the order they were added.
#pragma once

#include "ZEVAFrameworkExport.h"
#include "ZEVARepType.h"
#include "ZEVAResult.h"

#include <cstddef>
#include <vector>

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
