// The header section of a binary STL file.
#include "ZEVASTLHdrSectionRdr.h"

#include "ZEVADynamicArray.h"
#include "ZEVASTLHdrEntRdr.h"

#include <memory>

ZEVASTLHdrSectionRdr::ZEVASTLHdrSectionRdr(const ZEVABufferHandle& buffer) : ZEVASectionReader(buffer) {
  auto entity = std::make_unique<ZEVASTLHdrEntRdr>(GetBuffer());
  // Ownership passes only after Add returns: if Add throws, the unique_ptr still frees the entity,
  // and afterwards the destructor does.
  entities_.Add(entity.get());
  entity.release();
}

ZEVASTLHdrSectionRdr::~ZEVASTLHdrSectionRdr() { zevaArrayDeleteAll(entities_); }

ZEVASTLColorFormat ZEVASTLHdrSectionRdr::GetColorFormat() const noexcept {
  // The unchecked cast relies on the constructor having put a ZEVASTLHdrEntRdr at index 0;
  // GetDefaultColor relies on it too.
  return static_cast<const ZEVASTLHdrEntRdr*>(entities_[0])->GetColorFormat();
}

ZEVAResult ZEVASTLHdrSectionRdr::GetDefaultColor(ZEVARGBColor& color) const noexcept {
  return static_cast<const ZEVASTLHdrEntRdr*>(entities_[0])->GetDefaultColor(color);
}
