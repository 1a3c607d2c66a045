// Growable list of pointers; copying a list or freeing it touches the pointers only, never the
// objects they point to.
#pragma once

#include "ZEVAResult.h"

#include <cstddef>
#include <vector>

template <class T>
class ZEVADynamicArray {
 public:
  ZEVADynamicArray() = default;

  size_t Count() const noexcept { return items_.size(); }
  size_t Capacity() const noexcept { return items_.capacity(); }
  bool IsEmpty() const noexcept { return items_.empty(); }
  T* operator[](size_t index) const noexcept { return items_[index]; }
  T*& operator[](size_t index) noexcept { return items_[index]; }
  T* const* begin() const noexcept { return items_.data(); }
  T* const* end() const noexcept { return items_.data() + items_.size(); }
  T** begin() noexcept { return items_.data(); }
  T** end() noexcept { return items_.data() + items_.size(); }

  void Add(T* item) { items_.push_back(item); }
  void Clear() noexcept { items_.clear(); }
  void Reserve(size_t capacity) { items_.reserve(capacity); }
  void Free() noexcept { std::vector<T*>().swap(items_); }
  void RemoveAt(size_t index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index)); }

 private:
  std::vector<T*> items_;
};

// Deletes every object the list points to and empties it: for lists that own their objects.
template <class T>
void zevaArrayDeleteAll(ZEVADynamicArray<T>& array) noexcept {
  for (T* item : array) delete item;
  array.Clear();
}

// Allocation failure surfaces as std::bad_alloc, which the plug-in's operations catch at their
// boundary.
template <class T>
ZEVAResult zevaArrayAllocate(ZEVADynamicArray<T>& array, size_t capacity) {
  array.Clear();
  array.Reserve(capacity);
  return ZEVAResultCode::Success;
}

template <class T>
ZEVAResult zevaArrayAdd(ZEVADynamicArray<T>& array, T* item) {
  array.Add(item);
  return ZEVAResultCode::Success;
}

template <class T>
size_t zevaArrayCount(const ZEVADynamicArray<T>& array) noexcept {
  return array.Count();
}

// Room left before the list must grow.
template <class T>
size_t zevaArrayRoom(const ZEVADynamicArray<T>& array) noexcept {
  return array.Capacity() - array.Count();
}

template <class T>
void zevaArrayClear(ZEVADynamicArray<T>& array) noexcept {
  array.Clear();
}

// The target becomes a list of the same pointers as the source.
template <class T>
ZEVADynamicArray<T> zevaArrayCopy(const ZEVADynamicArray<T>& source) {
  return source;
}

template <class T>
void zevaArrayFree(ZEVADynamicArray<T>& array) noexcept {
  array.Free();
}

// Makes room for at least capacity pointers in all.
template <class T>
ZEVAResult zevaArrayReallocSize(ZEVADynamicArray<T>& array, size_t capacity) {
  array.Reserve(capacity);
  return ZEVAResultCode::Success;
}
