// The plug-in's older name for the base library's large-page advice, for the readers that still
// call it by that name; new code calls ZEVAAdviseLargePages (ZEVAPageAdvice.h), which holds the
// one threshold.
#pragma once

#include "ZEVAPageAdvice.h"

#include <cstddef>

inline void ZEVASTLAdviseLargePages(void* data, size_t size) noexcept { ZEVAAdviseLargePages(data, size); }
