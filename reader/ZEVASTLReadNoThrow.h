// The reader's one catch of what a read throws, for the operations that promise not to throw.
#pragma once

#include "ZEVAException.h"

#include <new>
#include <utility>

// Returns what work returns; when work throws ZEVAException (the file ended or could not be read)
// or std::bad_alloc (memory ran out), returns what failed returns instead, failed being called
// after everything work made was unwound. Anything else still goes up to the plug-in's guard:
// only the two failures a sound reader can meet become a result here. failed must not throw.
template <class Work, class Failed>
auto ZEVASTLReadNoThrow(Work&& work, Failed&& failed) -> decltype(std::forward<Work>(work)()) {
  try {
    return std::forward<Work>(work)();
  } catch (const ZEVAException&) {
  } catch (const std::bad_alloc&) {
  }
  return std::forward<Failed>(failed)();
}
