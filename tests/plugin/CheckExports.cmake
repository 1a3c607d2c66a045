# Checks that the plug-in exports its plain entry points under their unmangled names, as a host
# finds them. Run with -DLIBRARY=<plug-in> -DSYMBOLS=<name,name,...>, and -DNM=<nm> for an ELF
# library or -DWINDOWS=1 -DOBJDUMP=<objdump> for a DLL.
string(REPLACE "," ";" SYMBOLS "${SYMBOLS}")
set(missing "")
if(WINDOWS)
  # The export table, as "objdump -p" prints it: "[   3] ZEVASTLLoader" under "[Ordinal/Name
  # Pointer] Table".
  execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}: ${errors}")
  endif()
  foreach(symbol IN LISTS SYMBOLS)
    if(NOT listing MATCHES "\n\t\\[ *[0-9]+\\] ${symbol}\n")
      list(APPEND missing "${symbol}")
    endif()
  endforeach()
else()
  execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
  endif()
  # Each line is "<address> <kind> <name>"; a defined function has kind T.
  foreach(symbol IN LISTS SYMBOLS)
    string(FIND "${listing}\n" " T ${symbol}\n" found)
    if(found EQUAL -1)
      list(APPEND missing "${symbol}")
    endif()
  endforeach()
endif()
if(missing)
  message(FATAL_ERROR "not exported as plain defined functions: ${missing}")
endif()
message(STATUS "exported: ${SYMBOLS}")
