// A buffer of binary numbers in a chosen byte order.
#pragma once

#include "ZEVABuffer.h"

#include <bit>
#include <cstdint>
#include <cstring>

enum ZEVAEndianMode : int32_t {
  ZEVAEndianBig = 0,
  ZEVAEndianLittle = 1,
};

// Numbers are read and written in the byte order set with SetEndianness (big endian until then).
class ZEVA_BASE_API ZEVADefaultBinaryBuffer : public ZEVABuffer {
 public:
  ZEVADefaultBinaryBuffer(const ZEVAFileHandle& file, bool writing) : ZEVABuffer(file, writing) {}
  // A new binary buffer on the other buffer's file, at its position and in its mode.
  explicit ZEVADefaultBinaryBuffer(const ZEVABuffer& other) : ZEVABuffer(other) {}
  ZEVADefaultBinaryBuffer(const ZEVADefaultBinaryBuffer& other) : ZEVABuffer(other), little_(other.little_) {}
  ~ZEVADefaultBinaryBuffer() override;

  void SetEndianness(ZEVAEndianMode mode) noexcept { little_ = (mode == ZEVAEndianLittle); }
  ZEVAEndianMode GetEndianness() const noexcept { return little_ ? ZEVAEndianLittle : ZEVAEndianBig; }

  uint16_t ReadShort() { return Load<uint16_t>(); }
  int32_t ReadInt() { return static_cast<int32_t>(Load<uint32_t>()); }
  uint32_t ReadULngInt() { return Load<uint32_t>(); }
  float ReadFloat() { return std::bit_cast<float>(Load<uint32_t>()); }
  // Exactly count bytes as they stand, followed by a zero; throws when the file ends first.
  ZEVAResult ReadAsciiStringWithoutLineFeed(char* text, size_t count) {
    ReadBytes(text, count);
    text[count] = '\0';
    return ZEVAResultCode::Success;
  }

  ZEVAResult WriteShort(uint16_t value) { return Store(value); }
  ZEVAResult WriteULngInt(uint32_t value) { return Store(value); }
  ZEVAResult WriteFloat(float value) { return Store(std::bit_cast<uint32_t>(value)); }

 private:
  template <class U>
  U Order(U value) const noexcept {
    const bool swap = little_ != (std::endian::native == std::endian::little);
    if (!swap) return value;
    if constexpr (sizeof(U) == 2) return static_cast<U>(__builtin_bswap16(value));
    else return static_cast<U>(__builtin_bswap32(value));
  }
  template <class U>
  U Load() {
    if (static_cast<size_t>(end_ - cur_) < sizeof(U)) [[unlikely]] FillOrThrow(sizeof(U));
    U value;
    std::memcpy(&value, cur_, sizeof(U));
    cur_ += sizeof(U);
    return Order(value);
  }
  template <class U>
  ZEVAResult Store(U value) {
    value = Order(value);
    return WriteBytes(&value, sizeof(U));
  }

  bool little_ = false;
};
