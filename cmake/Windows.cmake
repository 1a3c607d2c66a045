# What the build for 64-bit Windows needs beyond the common one: the wine prefix its tests run in,
# GoogleTest built from Debian's sources with the same compiler, and the folder layout of Windows.
# Included by the top-level CMakeLists.txt, before the folders, when the target is Windows.

# A DLL is found beside the program that loads it, and the plug-in finds its representation
# libraries beside itself: programs, DLLs and loadable modules all go to bin/; lib/ keeps the
# import libraries.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# The C runtime's stat, fseeko and off_t in 64 bits, as on Linux: files beyond 2 GiB. And M_PI and
# its kin, which glibc defines without being asked.
add_compile_definitions(_FILE_OFFSET_BITS=64 _USE_MATH_DEFINES)

if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  # The prefix is made once, here, and not by the first test: tests run side by side would race
  # to make it. No mono or gecko installers (they would wait for a click), and a crash prints its
  # backtrace instead of opening a dialog no one sees.
  set(ZEVASTL_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
  if(NOT EXISTS ${ZEVASTL_WINE_PREFIX}/system.reg)
    message(STATUS "Making the wine prefix ${ZEVASTL_WINE_PREFIX} (once; about half a minute)")
    execute_process(COMMAND ${CMAKE_COMMAND} -E env WINEDLLOVERRIDES=mscoree,mshtml=
                      ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init
                    RESULT_VARIABLE wine_status OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} reg add "HKCU\\Software\\Wine\\WineDbg"
                      /v ShowCrashDialog /t REG_DWORD /d 0 /f
                    OUTPUT_QUIET ERROR_QUIET)
    if(NOT wine_status EQUAL 0 OR NOT EXISTS ${ZEVASTL_WINE_PREFIX}/system.reg)
      message(FATAL_ERROR "wine64 could not make its prefix in ${ZEVASTL_WINE_PREFIX}")
    endif()
  endif()
endif()

if(ZEVASTL_BUILD_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsSkippedTests.cmake)
endif()

if(ZEVASTL_BUILD_TESTS AND NOT TARGET GTest::gtest)
  # Debian ships GoogleTest for Linux only; its sources build for Windows with this compiler.
  set(ZEVASTL_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
  if(NOT EXISTS ${ZEVASTL_GOOGLETEST_SOURCE}/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources are not in ${ZEVASTL_GOOGLETEST_SOURCE}: apt-get install googletest")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZEVASTL_GOOGLETEST_SOURCE}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
