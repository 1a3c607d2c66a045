# The zevastl tool as built for Windows, run as a user runs it: info, check, conversions through
# files, standard input and standard output, and render. Run with
# -DTOOL=<zevastl.exe> -DEMULATOR=<what runs it, ;-separated> -DEXAMPLES=<examples/> -DWORK=<folder>,
# and -DWINESERVER=<wineserver> -DWINE_PREFIX=<prefix> under wine.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
# Wine's server of the prefix, and the services of wine it starts, stay up between the runs below
# instead of starting for each one. They are started with files, not pipes, for their output:
# a run whose output pipe they inherited would seem to last until they end.
if(WINESERVER AND WINE_PREFIX)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${WINE_PREFIX}" "${WINESERVER}" -p10
    OUTPUT_FILE "${WORK}/wine.log" ERROR_FILE "${WORK}/wine.log" TIMEOUT 30)
  execute_process(COMMAND ${EMULATOR} "${TOOL}" --version OUTPUT_FILE "${WORK}/wine.log" ERROR_FILE "${WORK}/wine.log")
endif()

# run(<name> <expected status> [INPUT file] [OUTPUT file] -- args...): the output in ${name}_out.
function(run name expected)
  cmake_parse_arguments(ARG "" "INPUT;OUTPUT" "ARGS" ${ARGN})
  set(redirect)
  if(ARG_INPUT)
    list(APPEND redirect INPUT_FILE "${ARG_INPUT}")
  endif()
  if(ARG_OUTPUT)
    list(APPEND redirect OUTPUT_FILE "${ARG_OUTPUT}")
  else()
    list(APPEND redirect OUTPUT_VARIABLE out)
  endif()
  execute_process(COMMAND ${EMULATOR} "${TOOL}" ${ARG_ARGS} ${redirect} ERROR_VARIABLE err RESULT_VARIABLE status)
  if(NOT status EQUAL expected)
    message(FATAL_ERROR "zevastl ${ARG_ARGS}: status ${status}, not ${expected}\n${out}${err}")
  endif()
  set(${name}_out "${out}" PARENT_SCOPE)
  set(${name}_err "${err}" PARENT_SCOPE)
endfunction()

function(expect_same a b why)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${a}" "${b}" RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "${why}: ${a} and ${b} differ")
  endif()
endfunction()

run(info 0 ARGS info "${EXAMPLES}/knot.stl")
if(NOT info_out MATCHES "form: +binary" OR NOT info_out MATCHES "facets: +1536" OR NOT info_out MATCHES "volume: +18\\.03")
  message(FATAL_ERROR "info of knot.stl:\n${info_out}")
endif()
run(check 0 ARGS check --json "${EXAMPLES}/cube.stl")
if(NOT check_out MATCHES "\"facets\": 12" OR NOT check_out MATCHES "\"closed\": true" OR NOT check_out MATCHES "\"problems\": 0")
  message(FATAL_ERROR "check of cube.stl:\n${check_out}")
endif()

# A conversion reads back as what it wrote, through files and through the standard streams.
run(binary 0 ARGS convert "${EXAMPLES}/knot.stl" "${WORK}/knot.stl")
run(again 0 ARGS convert "${WORK}/knot.stl" "${WORK}/knot-again.stl")
expect_same("${WORK}/knot.stl" "${WORK}/knot-again.stl" "a binary file converted again")
run(text 0 ARGS convert --text "${EXAMPLES}/cube.stl" "${WORK}/cube.stl")
run(textAgain 0 ARGS convert --text "${WORK}/cube.stl" "${WORK}/cube-again.stl")
expect_same("${WORK}/cube.stl" "${WORK}/cube-again.stl" "a text file converted again")
run(toStdout 0 OUTPUT "${WORK}/stdout.stl" ARGS convert "${WORK}/knot.stl" -)
expect_same("${WORK}/knot.stl" "${WORK}/stdout.stl" "standard output, byte for byte")
run(fromStdin 0 INPUT "${WORK}/knot.stl" ARGS convert - "${WORK}/stdin.stl")
expect_same("${WORK}/knot.stl" "${WORK}/stdin.stl" "standard input, byte for byte")
# Over an existing file, which the save replaces whole.
run(replace 0 ARGS convert "${EXAMPLES}/cube-binary.stl" "${WORK}/knot-again.stl")
run(replaced 0 ARGS info "${WORK}/knot-again.stl")
if(NOT replaced_out MATCHES "facets: +12")
  message(FATAL_ERROR "the replaced file:\n${replaced_out}")
endif()
# Names beyond ASCII and beyond the system's code page, on the command line and in the file layer.
file(COPY_FILE "${EXAMPLES}/cube.stl" "${WORK}/würfel.stl")
run(unicode 0 ARGS convert "${WORK}/würfel.stl" "${WORK}/κύβος 立方体.stl")
run(unicodeInfo 0 ARGS info "${WORK}/κύβος 立方体.stl")
if(NOT unicodeInfo_out MATCHES "facets: +12" OR NOT unicodeInfo_out MATCHES "κύβος 立方体")
  message(FATAL_ERROR "info of a file named beyond ASCII:\n${unicodeInfo_out}")
endif()
file(GLOB leftovers "${WORK}/.zeva*")
if(leftovers)
  message(FATAL_ERROR "temporary files left behind: ${leftovers}")
endif()

run(missing 1 ARGS info "${WORK}/missing.stl")
# A PNG of the asked size, also under a name beyond ASCII.
run(render 0 ARGS render --size 64 "${EXAMPLES}/knot.stl" "${WORK}/結び目.png")
file(READ "${WORK}/結び目.png" head LIMIT 24 HEX)
if(NOT head MATCHES "^89504e470d0a1a0a0000000d4948445200000040")
  message(FATAL_ERROR "render wrote no 64-pixel PNG: ${head}")
endif()
message(STATUS "the Windows tool: info, check, conversions through files and the standard streams, render")
