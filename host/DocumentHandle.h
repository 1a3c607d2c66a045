// The one reference a host holds on a document of the plug-in, given up when the handle goes.
#pragma once

#include <type_traits>
#include <utility>

class ZEVADocument;

namespace zevahost {

// Owns one reference on a document (the one a factory hands out) and lowers it exactly once: when
// the handle is destroyed, reset or assigned over. Moving hands the reference on and leaves the
// source empty; there is no copy, so a reference is never lowered twice. T is ZEVADocument or a
// class derived from it; it need be complete only where the handle is used or destroyed. A handle
// is no more thread safe than the pointer it holds: the document's own operations are.
template <class T = ZEVADocument>
class DocumentHandle {
 public:
  DocumentHandle() noexcept = default;
  // Takes over the one reference the caller holds on document; null makes an empty handle.
  explicit DocumentHandle(T* document) noexcept : document_(document) {}
  DocumentHandle(DocumentHandle&& other) noexcept : document_(other.Release()) {}
  // From a handle of a derived class: the same reference, seen through the base.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  DocumentHandle(DocumentHandle<U>&& other) noexcept : document_(other.Release()) {}
  DocumentHandle& operator=(DocumentHandle&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  DocumentHandle(const DocumentHandle&) = delete;
  DocumentHandle& operator=(const DocumentHandle&) = delete;
  ~DocumentHandle() { Reset(); }

  T* Get() const noexcept { return document_; }
  T* operator->() const noexcept { return document_; }
  T& operator*() const noexcept { return *document_; }
  explicit operator bool() const noexcept { return document_ != nullptr; }

  // Hands the reference to the caller, who must lower it; the handle is empty afterwards.
  [[nodiscard]] T* Release() noexcept { return std::exchange(document_, nullptr); }
  // Lowers the reference held, if any (which may destroy the document), and takes over the one
  // the caller holds on document; when that is the same document, the caller's reference is
  // another one, and the document stays.
  void Reset(T* document = nullptr) noexcept {
    T* old = std::exchange(document_, document);
    if (old) old->LowerReference();
  }

  // The same reference as a handle of Derived, a class the caller knows the document to be (the
  // factories hand out ZEVADocument, a host that links the plug-in knows its class). This handle
  // is empty afterwards.
  template <class Derived>
  DocumentHandle<Derived> As() && noexcept {
    return DocumentHandle<Derived>(static_cast<Derived*>(Release()));
  }

 private:
  T* document_ = nullptr;
};

}  // namespace zevahost
