// The 32-bit result code every framework and plug-in operation returns.
#pragma once

#include <cstdint>

namespace ZEVAResultCode {
inline constexpr uint32_t Success = 0;
inline constexpr uint32_t Failure = 0x1000001;
inline constexpr uint32_t NoDocument = 0x1000002;
inline constexpr uint32_t InvalidArgument = 0x100000b;
inline constexpr uint32_t FileNotFound = 0x100000d;
}  // namespace ZEVAResultCode

class ZEVAResult {
 public:
  constexpr ZEVAResult(uint32_t code = ZEVAResultCode::Success) noexcept : code_(code) {}

  constexpr bool IsSuccess() const noexcept { return code_ == ZEVAResultCode::Success; }
  constexpr bool IsFailure() const noexcept { return code_ != ZEVAResultCode::Success; }
  constexpr uint32_t Code() const noexcept { return code_; }

  constexpr bool operator==(const ZEVAResult& other) const noexcept = default;
  constexpr bool operator==(uint32_t code) const noexcept { return code_ == code; }

  // Success only if both sides were; the first failure is the one kept.
  constexpr ZEVAResult& operator&=(const ZEVAResult& other) noexcept {
    if (IsSuccess()) code_ = other.code_;
    return *this;
  }

 private:
  uint32_t code_;
};
