// Export macro of the STL plug-in: its classes and entry points are visible, the rest is hidden.
#pragma once

// As for the base library (ZEVABaseExport.h). The plug-in's layers are built as object libraries
// of their own, so ZEVASTLBase_EXPORTS is defined for each of them, not only for the plug-in's
// own sources (plugin/CMakeLists.txt).
#if defined(_WIN32)
#if defined(ZEVASTLBase_EXPORTS)
#define ZEVASTL_API __declspec(dllexport)
#else
#define ZEVASTL_API __declspec(dllimport)
#endif
#else
#define ZEVASTL_API __attribute__((visibility("default")))
#endif
