# Fails when a test's name is not one a person can read and CI history can keep: the bytes of a
# parameter GoogleTest could not print ("40-byte object <...>"), its "GetParam() =" note, a heap
# address, white space, or the bare index of a case that no name generator named.
# Run with -DCTEST=<ctest> -DBUILD_DIR=<build folder> -DLISTING=<file> to check every test that
# `ctest -N` lists in the build folder (the listing is written to the file), or with
# -DLISTING=<file> alone to check a listing saved before.
if(DEFINED BUILD_DIR)
  # ctest -N rewrites the log of the folder it lists, which is the log of the run this check is
  # part of: list the build through a folder of its own instead.
  get_filename_component(scratch "${LISTING}" DIRECTORY)
  set(scratch "${scratch}/listing")
  file(MAKE_DIRECTORY "${scratch}")
  file(WRITE "${scratch}/CTestTestfile.cmake" "subdirs(\"${BUILD_DIR}\")\n")
  execute_process(COMMAND "${CTEST}" -N WORKING_DIRECTORY "${scratch}"
    OUTPUT_FILE "${LISTING}" ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N failed in ${BUILD_DIR}: ${errors}")
  endif()
endif()

file(STRINGS "${LISTING}" lines REGEX "^ *Test +#[0-9]+: ")
if(NOT lines)
  message(FATAL_ERROR "no test is listed in ${LISTING}")
endif()

# The checks, each with what it finds; CMake's expressions have no repetition counts.
set(hex "[0-9a-fA-F]")
set(rules
  "-byte object <" "the bytes of a parameter"
  "GetParam\\(\\)|TypeParam" "the printed parameter"
  "0x${hex}${hex}${hex}${hex}${hex}${hex}" "an address"
  "[ \t]" "white space"
  "/[0-9]+$" "the bare index of an unnamed case")
list(LENGTH rules length)
math(EXPR last "${length} - 1")

set(unreadable "")
set(count 0)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^ *Test +#[0-9]+: " "" name "${line}")
  # What CTest adds to a test it will not run (the Windows build's skipped tests) is no part of it.
  string(REGEX REPLACE " \\(Disabled\\)$" "" name "${name}")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR why "${at} + 1")
    list(GET rules ${at} pattern)
    list(GET rules ${why} reason)
    if(name MATCHES "${pattern}")
      string(APPEND unreadable "\n  ${name}: ${reason}")
      math(EXPR count "${count} + 1")
      break()
    endif()
  endforeach()
endforeach()
if(count GREATER 0)
  message(NOTICE "${count} test names are not readable:${unreadable}")
  message(FATAL_ERROR "give each parameterised suite zevatest::CaseName (tests/support/CaseNames.h) "
    "and each of its cases a name")
endif()
list(LENGTH lines listed)
message(STATUS "all ${listed} test names are readable")
