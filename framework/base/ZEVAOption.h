// A named, process-wide option of one kind.
#pragma once

#include "ZEVABaseExport.h"
#include "ZEVAResult.h"
#include "ZEVAString.h"
#include "ZEVAValue.h"

// Hosts and plug-ins take the whole option family from this header: the register, the names the
// framework defines, the readers of values and of the environment.
#include "ZEVAEnvironment.h"
#include "ZEVAInternalOptionManager.h"
#include "ZEVAOptionName.h"
#include "ZEVAOptionUtils.h"

#include <atomic>
#include <cstdint>
#include <mutex>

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
