// The one place where the Windows-only calls the plug-in was written against are declared: the
// system's own on Windows, POSIX equivalents elsewhere.
#pragma once

#include <cstdint>
#include <cstdio>

#if defined(_WIN32)

// _fseeki64 and _ftelli64 in <stdio.h>, _stricmp in <string.h>. _stricmp follows the letter case
// of the process locale, which the plug-in never changes; the keywords it compares are ASCII.
#include <string.h>

#else

#include <strings.h>
#include <sys/types.h>

inline int _fseeki64(FILE* stream, int64_t offset, int origin) {
  return fseeko(stream, static_cast<off_t>(offset), origin);
}

inline int64_t _ftelli64(FILE* stream) { return static_cast<int64_t>(ftello(stream)); }

// Compares ASCII letters without regard to case, whatever the process locale.
inline int _stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

#endif
