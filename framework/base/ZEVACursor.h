// The "next item or null" step of the framework's lists handed out one by one; private to the base
// library.
#pragma once

#include "ZEVADynamicArray.h"

#include <cstddef>

// The item at cursor, moving the cursor on; null once the list is used up.
template <class T>
T* ZEVANextItem(const ZEVADynamicArray<T>& items, size_t& cursor) noexcept {
  return cursor < items.Count() ? items[cursor++] : nullptr;
}
