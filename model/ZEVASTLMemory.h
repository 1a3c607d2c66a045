// Advice to the system about large blocks of memory the plug-in fills.
#pragma once

#include <cstddef>

// Asks the system to back the whole huge pages inside [data, data + size) with huge pages, so
// that filling a fresh block of many megabytes costs one page fault per 2 MiB, not one per 4 KiB.
// Only advice: blocks below a few megabytes, systems without such pages and refusals change
// nothing, and the memory stays the caller's, allocated and freed as before.
void ZEVASTLAdviseLargePages(void* data, size_t size) noexcept;
