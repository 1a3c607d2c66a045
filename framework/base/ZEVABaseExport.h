// Export macro of the base library: symbols are hidden unless marked.
#pragma once

// The same attribute serves building the library and using it: on this platform a default-
// visibility declaration both exports and imports.
#define ZEVA_BASE_API __attribute__((visibility("default")))
