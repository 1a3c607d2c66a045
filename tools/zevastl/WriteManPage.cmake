# Writes the output of `zevastl --man` to a file, or fails the build.
# Run with -DTOOL -DOUTPUT, and -DEMULATOR (a list, empty unless the tool was cross-built).
execute_process(COMMAND ${EMULATOR} ${TOOL} --man
  OUTPUT_FILE ${OUTPUT}.new
  RESULT_VARIABLE status
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.new)
  message(FATAL_ERROR "${TOOL} --man failed (${status}): ${errors}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
