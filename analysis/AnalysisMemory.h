// Large zero-filled arrays for the examination's tables, straight from the system.
#pragma once

#include "ZEVAPageAdvice.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace zevastl::analysis::detail {

// An array of n zeros of a trivial type, mapped fresh so that zeroing costs nothing and pages
// only come into being where a table is written; large ones are advised onto huge pages, which
// fault in far faster than 4 KiB pages. Throws std::bad_alloc when the memory cannot be had.
template <class T>
class ZeroedArray {
 public:
  ZeroedArray() = default;
  explicit ZeroedArray(uint64_t n) : size_(n) {
    if (n == 0) return;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    bytes_ = static_cast<size_t>(n) * sizeof(T);
    void* memory = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    ZEVAAdviseLargePages(memory, bytes_);
    data_ = static_cast<T*>(memory);
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ZeroedArray(ZeroedArray&& other) noexcept { *this = static_cast<ZeroedArray&&>(other); }
  ZeroedArray& operator=(ZeroedArray&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = other.data_;
      size_ = other.size_;
      bytes_ = other.bytes_;
      other.data_ = nullptr;
      other.size_ = other.bytes_ = 0;
    }
    return *this;
  }
  ~ZeroedArray() { Release(); }

  T* data() const noexcept { return data_; }
  uint64_t size() const noexcept { return size_; }
  T& operator[](uint64_t i) const noexcept { return data_[i]; }
  // Gives the memory back now rather than at the end of the scope.
  void Release() noexcept {
    if (data_) ::munmap(data_, bytes_);
    data_ = nullptr;
    size_ = bytes_ = 0;
  }

 private:
  T* data_ = nullptr;
  uint64_t size_ = 0;
  size_t bytes_ = 0;
};

}  // namespace zevastl::analysis::detail
