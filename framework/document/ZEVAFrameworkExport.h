// Export macro of the document framework library.
#pragma once

// As for the base library (ZEVABaseExport.h): CMake defines ZEVAFramework_EXPORTS while it builds
// the library.
#if defined(_WIN32)
#if defined(ZEVAFramework_EXPORTS)
#define ZEVA_FRAMEWORK_API __declspec(dllexport)
#else
#define ZEVA_FRAMEWORK_API __declspec(dllimport)
#endif
#else
#define ZEVA_FRAMEWORK_API __attribute__((visibility("default")))
#endif
