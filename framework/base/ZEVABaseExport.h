// Export macro of the base library: symbols are hidden unless marked.
#pragma once

// On ELF systems a default-visibility declaration both exports and imports. A DLL exports what
// its own sources mark for export, and its users import it (CMake defines ZEVABase_EXPORTS while
// it builds the library).
#if defined(_WIN32)
#if defined(ZEVABase_EXPORTS)
#define ZEVA_BASE_API __declspec(dllexport)
#else
#define ZEVA_BASE_API __declspec(dllimport)
#endif
#else
#define ZEVA_BASE_API __attribute__((visibility("default")))
#endif
