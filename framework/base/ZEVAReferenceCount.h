// Intrusive reference counting: an object lives while at least one handle or reference holds it.
#pragma once

#include "ZEVABaseExport.h"

#include <atomic>
#include <cstdint>
#include <functional>

// Objects start with no reference; the first handle raises it to one and the last one to go
// deletes the object. Objects are therefore always made with new.
class ZEVA_BASE_API ZEVAReferenceCount {
 public:
  ZEVAReferenceCount() noexcept = default;
  // A copy is a new object: it does not share the source's references.
  ZEVAReferenceCount(const ZEVAReferenceCount&) noexcept {}
  ZEVAReferenceCount& operator=(const ZEVAReferenceCount&) noexcept { return *this; }
  virtual ~ZEVAReferenceCount();

  virtual uint32_t RaiseReference() noexcept;
  // Deletes the object when the count reaches zero; returns the count left.
  virtual uint32_t LowerReference() noexcept;
  virtual const char* GetName() const noexcept;

  uint32_t GetReferenceCount() const noexcept { return references_.load(std::memory_order_acquire); }

 private:
  std::atomic<uint32_t> references_{0};
};

class ZEVA_BASE_API ZEVAReferenceHandle {
 public:
  ZEVAReferenceHandle(ZEVAReferenceCount* target = nullptr) noexcept : target_(target) {
    if (target_) target_->RaiseReference();
  }
  ZEVAReferenceHandle(const ZEVAReferenceHandle& other) noexcept : ZEVAReferenceHandle(other.target_) {}
  ZEVAReferenceHandle(ZEVAReferenceHandle&& other) noexcept : target_(other.target_) { other.target_ = nullptr; }
  virtual ~ZEVAReferenceHandle() {
    if (target_) target_->LowerReference();
  }

  ZEVAReferenceHandle& operator=(const ZEVAReferenceHandle& other) noexcept {
    Reset(other.target_);
    return *this;
  }
  ZEVAReferenceHandle& operator=(ZEVAReferenceHandle&& other) noexcept {
    if (this != &other) {
      ZEVAReferenceCount* old = target_;
      target_ = other.target_;
      other.target_ = nullptr;
      if (old) old->LowerReference();
    }
    return *this;
  }

  virtual bool IsValid() const noexcept { return target_ != nullptr; }

  // Raises the new target before lowering the old one, so that assigning a handle to itself, or to
  // another handle of the same object, never deletes the object.
  void Reset(ZEVAReferenceCount* target = nullptr) noexcept {
    if (target) target->RaiseReference();
    ZEVAReferenceCount* old = target_;
    target_ = target;
    if (old) old->LowerReference();
  }

  ZEVAReferenceCount* GetTarget() const noexcept { return target_; }

  bool operator==(const ZEVAReferenceHandle& other) const noexcept { return target_ == other.target_; }
  bool operator<(const ZEVAReferenceHandle& other) const noexcept {
    return std::less<const ZEVAReferenceCount*>()(target_, other.target_);
  }

 private:
  ZEVAReferenceCount* target_;
};

// A typed face over a reference handle. T must derive from ZEVAReferenceCount; its definition is
// needed only where the handle is dereferenced.
template <class T>
class ZEVAHandle : public ZEVAReferenceHandle {
 public:
  ZEVAHandle(T* target = nullptr) noexcept : ZEVAReferenceHandle(Upcast(target)) {}
  ZEVAHandle(const ZEVAHandle& other) noexcept = default;
  ZEVAHandle(ZEVAHandle&& other) noexcept = default;
  ZEVAHandle& operator=(const ZEVAHandle& other) noexcept = default;
  ZEVAHandle& operator=(ZEVAHandle&& other) noexcept = default;
  ~ZEVAHandle() override = default;

  T* Get() const noexcept { return static_cast<T*>(GetTarget()); }
  T* operator->() const noexcept { return Get(); }
  operator T*() const noexcept { return Get(); }

 private:
  static ZEVAReferenceCount* Upcast(T* target) noexcept { return target; }
};
