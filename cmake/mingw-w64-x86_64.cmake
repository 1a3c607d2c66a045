# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the POSIX-thread variant, whose
# libstdc++ has std::thread), and runs what it built under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEVASTL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEVASTL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEVASTL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEVASTL_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP ${ZEVASTL_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump of the target")

set(CMAKE_FIND_ROOT_PATH /usr/${ZEVASTL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime (libstdc++, libgcc, winpthreads) goes into every program and DLL, so that
# they run on a machine, or under a wine, that has none of mingw's DLLs. Each module then has its
# own copy of the C++ runtime; all of them allocate from the one C runtime of the system, so
# memory and exceptions still cross between them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Programs run under wine64: Debian keeps it out of PATH. The prefix (wine's own C: drive and
# registry) is the build folder's, made once at configure time (cmake/Windows.cmake), so that
# tests running side by side never race to create it and the user's ~/.wine stays untouched.
find_program(ZEVASTL_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(ZEVASTL_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZEVASTL_WINE64 AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all WINEPREFIX=${CMAKE_BINARY_DIR}/wine ${ZEVASTL_WINE64})
endif()
