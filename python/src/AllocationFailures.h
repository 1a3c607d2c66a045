// Tells a read that failed because memory ran out from one that failed on the file's content.
#pragma once

#include <cstdint>

namespace zevapy {

// The plug-in turns an allocation that fails during a read into the read's failure, with the
// same events as content it cannot read: the count of the allocations that failed in the process
// (through operator new, which every buffer of a read goes through) is what tells the two apart.
// A read that failed while the count grew is taken as out of memory.
//
// Counting installs a new-handler once for the process; an earlier handler is kept and still
// called, so that nothing changes for the code that installed it.
void CountAllocationFailures();
uint64_t AllocationFailures() noexcept;

}  // namespace zevapy
