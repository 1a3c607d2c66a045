// Points and vectors of three doubles.
#pragma once

#include <cstddef>

// Each type holds three doubles in place. Points and vectors are separate types with no conversion
// between them, so one object cannot stand in for the other. Equality is exact, component by
// component: 0.0 equals -0.0, and a NaN component makes an object unequal even to itself.
class ZEVAPoint3D {
 public:
  constexpr ZEVAPoint3D() noexcept = default;
  constexpr ZEVAPoint3D(double x, double y, double z) noexcept : c_{x, y, z} {}

  // The index must be 0, 1 or 2; nothing checks it.
  constexpr double& operator[](size_t index) noexcept { return c_[index]; }
  constexpr double operator[](size_t index) const noexcept { return c_[index]; }
  constexpr double x() const noexcept { return c_[0]; }
  constexpr double y() const noexcept { return c_[1]; }
  constexpr double z() const noexcept { return c_[2]; }
  constexpr bool operator==(const ZEVAPoint3D& other) const noexcept = default;

 private:
  double c_[3] = {0.0, 0.0, 0.0};
};

class ZEVAVector {
 public:
  constexpr ZEVAVector() noexcept = default;
  constexpr ZEVAVector(double x, double y, double z) noexcept : c_{x, y, z} {}

  constexpr double& operator[](size_t index) noexcept { return c_[index]; }
  constexpr double operator[](size_t index) const noexcept { return c_[index]; }
  constexpr double x() const noexcept { return c_[0]; }
  constexpr double y() const noexcept { return c_[1]; }
  constexpr double z() const noexcept { return c_[2]; }
  constexpr bool operator==(const ZEVAVector& other) const noexcept = default;

 private:
  double c_[3] = {0.0, 0.0, 0.0};
};
