// The typed reference handles through which the reading and writing objects hold each other.
#pragma once

#include "ZEVAReferenceCount.h"
#include "ZEVASTLExport.h"

// One implementation serves all eight handles: a typed face over ZEVAReferenceHandle, which keeps
// the target alive while the handle exists. operator-> and the conversion give the stored
// pointer unchecked (null for an empty handle). T's definition is needed only where a handle is
// made from a pointer or dereferenced.
template <class T>
class ZEVASTLTypedHandle : public ZEVAReferenceHandle {
 public:
  ZEVASTLTypedHandle() noexcept = default;
  ZEVASTLTypedHandle(T* target) noexcept : ZEVAReferenceHandle(target) {}
  ZEVASTLTypedHandle(const ZEVASTLTypedHandle& other) noexcept = default;
  ~ZEVASTLTypedHandle() override = default;

  const ZEVASTLTypedHandle& operator=(const ZEVASTLTypedHandle& other) noexcept {
    ZEVAReferenceHandle::operator=(other);
    return *this;
  }
  bool operator==(const ZEVASTLTypedHandle& other) const noexcept { return ZEVAReferenceHandle::operator==(other); }
  bool operator<(const ZEVASTLTypedHandle& other) const noexcept { return ZEVAReferenceHandle::operator<(other); }

  T* operator->() noexcept { return static_cast<T*>(GetTarget()); }
  const T* operator->() const noexcept { return static_cast<const T*>(GetTarget()); }
  operator T*() const noexcept { return static_cast<T*>(GetTarget()); }
};

class ZEVASTLFmtRdr;
class ZEVASTLFmtWriter;
class ZEVASTLHdrSectionRdr;
class ZEVASTLHdrSectionWriter;
class ZEVASTLHdrEntRdr;
class ZEVASTLHdrEntWriter;
class ZEVASTLDatSectionRdr;
class ZEVASTLDatSectionWriter;

using ZEVASTLFmtRdrHandle = ZEVASTLTypedHandle<ZEVASTLFmtRdr>;
using ZEVASTLFmtWriterHandle = ZEVASTLTypedHandle<ZEVASTLFmtWriter>;
using ZEVASTLHdrSectionRdrHandle = ZEVASTLTypedHandle<ZEVASTLHdrSectionRdr>;
using ZEVASTLHdrSectionWriterHandle = ZEVASTLTypedHandle<ZEVASTLHdrSectionWriter>;
using ZEVASTLHdrEntRdrHandle = ZEVASTLTypedHandle<ZEVASTLHdrEntRdr>;
using ZEVASTLHdrEntWriterHandle = ZEVASTLTypedHandle<ZEVASTLHdrEntWriter>;
using ZEVASTLDatSectionRdrHandle = ZEVASTLTypedHandle<ZEVASTLDatSectionRdr>;
using ZEVASTLDatSectionWriterHandle = ZEVASTLTypedHandle<ZEVASTLDatSectionWriter>;
