// An RGBA colour with components 0 to 255; a new colour is not valid until it is set.
#pragma once

#include "ZEVAResult.h"

#include <cstdint>

class ZEVARGBColor {
 public:
  constexpr ZEVARGBColor() noexcept = default;
  constexpr ZEVARGBColor(uint16_t r, uint16_t g, uint16_t b, uint16_t a) noexcept
      : r_(Clamp(r)), g_(Clamp(g)), b_(Clamp(b)), a_(Clamp(a)), valid_(true) {}

  constexpr bool IsValid() const noexcept { return valid_; }

  // Components above 255 are clamped, so a colour never carries a value the formats cannot hold.
  constexpr ZEVAResult SetRGBA(uint16_t r, uint16_t g, uint16_t b, uint16_t a) noexcept {
    *this = ZEVARGBColor(r, g, b, a);
    return ZEVAResultCode::Success;
  }
  constexpr ZEVAResult GetRGBA(int16_t& r, int16_t& g, int16_t& b, int16_t& a) const noexcept {
    r = static_cast<int16_t>(r_);
    g = static_cast<int16_t>(g_);
    b = static_cast<int16_t>(b_);
    a = static_cast<int16_t>(a_);
    return ZEVAResultCode::Success;
  }
  constexpr uint16_t Red() const noexcept { return r_; }
  constexpr uint16_t Green() const noexcept { return g_; }
  constexpr uint16_t Blue() const noexcept { return b_; }
  constexpr uint16_t Alpha() const noexcept { return a_; }

  // Two colours that are not valid are equal whatever their components.
  constexpr bool operator==(const ZEVARGBColor& other) const noexcept {
    if (valid_ != other.valid_) return false;
    if (!valid_) return true;
    return r_ == other.r_ && g_ == other.g_ && b_ == other.b_ && a_ == other.a_;
  }
  constexpr bool operator!=(const ZEVARGBColor& other) const noexcept { return !(*this == other); }

 private:
  static constexpr uint16_t Clamp(uint16_t v) noexcept { return v > 255 ? 255 : v; }

  uint16_t r_ = 0, g_ = 0, b_ = 0, a_ = 0;
  bool valid_ = false;
};
