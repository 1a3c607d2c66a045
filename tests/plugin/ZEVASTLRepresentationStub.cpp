// A representation library for the tests, built into the tests' own plug-in folder under the names
// the document asks for: it makes HyperVisu representations (exporters, or importers, as it is
// built) and counts what it made, so a test can tell whether the document reached this very
// library and whether it delivered the object made here. Built as a look-alike, it names its
// exporters so that a test sees that it was loaded when it should not have been.
#include "ZEVADocument.h"
#include "ZEVARepresentation.h"

#include <atomic>
#include <cstdint>

namespace {

std::atomic<int> calls{0};
std::atomic<void*> lastMade{nullptr};

template <class Base>
class Made : public Base {
 public:
  Made(ZEVADocument* document, const char* name) : Base(document), name_(name) {}
  const char* GetName() const noexcept override { return name_; }

 private:
  const char* name_;
};

template <class Base>
uint32_t Make(ZEVADocument* document, Base** representation, const char* name) {
  ++calls;
  auto* made = new Made<Base>(document, name);
  lastMade = static_cast<Base*>(made);
  *representation = made;
  return ZEVAResultCode::Success;
}

}  // namespace

#define ZEVA_STUB_API __attribute__((visibility("default")))

extern "C" {

#if defined(ZEVA_STUB_LOOKALIKE)
ZEVA_STUB_API uint32_t ZEVACreateSTLHyperVisuExporter(ZEVADocument* document,
                                                      ZEVAExportRepresentation** representation) {
  return Make(document, representation, "LookAlike");
}
#elif defined(ZEVA_STUB_EXPORTER)
ZEVA_STUB_API uint32_t ZEVACreateSTLHyperVisuExporter(ZEVADocument* document,
                                                      ZEVAExportRepresentation** representation) {
  return Make(document, representation, "STLHyperVisuExporter");
}

// A factory that makes nothing and says why, for the result that must come back unchanged.
ZEVA_STUB_API uint32_t ZEVACreateRefusingExporter(ZEVADocument*, ZEVAExportRepresentation** representation) {
  ++calls;
  *representation = nullptr;
  return ZEVAResultCode::InvalidArgument;
}
#else
ZEVA_STUB_API uint32_t ZEVACreateSTLHyperVisuImporter(ZEVADocument* document,
                                                      ZEVAImportRepresentation** representation) {
  return Make(document, representation, "STLHyperVisuImporter");
}
#endif

ZEVA_STUB_API int ZEVAStubFactoryCalls() { return calls.load(); }
ZEVA_STUB_API void* ZEVAStubLastMade() { return lastMade.load(); }
}
