// How the framework reader and writer run a format's sections; private to the base library.
#pragma once

#include "ZEVAException.h"
#include "ZEVAResult.h"

#include <new>

namespace ZEVASectionRun {

// The boundary at which a failed read becomes a result.
template <class Step>
ZEVAResult Guarded(Step step) {
  try {
    return step();
  } catch (const ZEVAException&) {
    return ZEVAResultCode::Failure;
  } catch (const std::bad_alloc&) {
    return ZEVAResultCode::Failure;
  }
}

template <class Format, class Next>
ZEVAResult RunSections(Format* format, Next next) {
  ZEVAResult result;
  format->PreprocessData();
  while (auto* section = (format->*next)()) {
    result &= section->PreProcess(format);
    const ZEVAResult work = [&] {
      if constexpr (requires { section->Read(); }) return section->Read();
      else return section->Write();
    }();
    result &= work;
    result &= section->PostProcess();
    if (work.IsFailure()) break;
  }
  return result;
}

}  // namespace ZEVASectionRun
