// Export macro of the base library: symbols are hidden unless marked.
#pragma once

#if defined(ZEVABASE_BUILDING)
#define ZEVA_BASE_API __attribute__((visibility("default")))
#else
#define ZEVA_BASE_API __attribute__((visibility("default")))
#endif
