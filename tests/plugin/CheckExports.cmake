# Checks that the plug-in exports its plain entry points under their unmangled names, as a host
# finds them. Run with -DNM=<nm> -DLIBRARY=<plug-in> -DSYMBOLS=<name,name,...>.
execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()
# Each line is "<address> <kind> <name>"; a defined function has kind T.
string(REPLACE "," ";" SYMBOLS "${SYMBOLS}")
set(missing "")
foreach(symbol IN LISTS SYMBOLS)
  string(FIND "${listing}\n" " T ${symbol}\n" found)
  if(found EQUAL -1)
    list(APPEND missing "${symbol}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported as plain defined functions: ${missing}")
endif()
message(STATUS "exported: ${SYMBOLS}")
