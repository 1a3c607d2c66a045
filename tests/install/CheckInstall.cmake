# Installs the build tree into a fresh prefix, checks the installed tree, and builds and runs a
# small consumer against it, once through find_package and once through pkg-config.
# Run with -DBUILD_DIR -DWORK_DIR -DSOURCE_DIR -DLIBDIR -DINCLUDEDIR -DBINDIR -DMANDIR -DGENERATOR
# -DCXX_COMPILER -DCXX_FLAGS -DLINKER_FLAGS -DBUILD_TYPE -DPKG_CONFIG -DEXPECT_TOOL.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(expected
  ${INCLUDEDIR}/zeva/base/ZEVABuffer.h
  ${INCLUDEDIR}/zeva/base/ZEVADefaultTxtBuffer.h
  ${INCLUDEDIR}/zeva/document/ZEVADocument.h
  ${INCLUDEDIR}/zevastl/ZEVASTLDatFacet.h
  ${INCLUDEDIR}/zevastl/ZEVASTLFormat.h
  ${INCLUDEDIR}/zevastl/ZEVASTLDocument.h
  ${INCLUDEDIR}/zevastl/ZEVASTLEntryPoints.h
  ${LIBDIR}/libZEVABase.so
  ${LIBDIR}/libZEVAFramework.so
  ${LIBDIR}/libZEVASTLBase.so
  ${LIBDIR}/cmake/ZEVASTL/ZEVASTLConfig.cmake
  ${LIBDIR}/cmake/ZEVASTL/ZEVASTLConfigVersion.cmake
  ${LIBDIR}/cmake/ZEVASTL/ZEVASTLTargets.cmake
  ${LIBDIR}/pkgconfig/zevastl.pc)
if(EXPECT_TOOL)
  list(APPEND expected ${BINDIR}/zevastl ${MANDIR}/man1/zevastl.1)
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# Nothing of the build tree may leak into the installed package description.
file(READ "${prefix}/${LIBDIR}/cmake/ZEVASTL/ZEVASTLTargets.cmake" targets)
if(targets MATCHES "zevastl_(model|reader|writer)|zeva_warnings|${BUILD_DIR}")
  message(FATAL_ERROR "the exported targets refer to the build tree:\n${targets}")
endif()

set(consumer_build "${WORK_DIR}/consumer-build")
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/consumer" -B "${consumer_build}" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}" "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
run("${CMAKE_COMMAND}" --build "${consumer_build}")
run("${consumer_build}/consumer")
message(STATUS "find_package: ${run_output}")

if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  run("${PKG_CONFIG}" --cflags --libs zevastl)
  separate_arguments(pkg_flags UNIX_COMMAND "${run_output}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS} ${LINKER_FLAGS}")
  run("${CXX_COMPILER}" -std=c++20 ${cxx_flags} "${SOURCE_DIR}/consumer/main.cpp" ${pkg_flags}
    "-Wl,-rpath,${prefix}/${LIBDIR}" -o "${WORK_DIR}/consumer-pkg-config")
  run("${WORK_DIR}/consumer-pkg-config")
  message(STATUS "pkg-config: ${run_output}")
endif()
