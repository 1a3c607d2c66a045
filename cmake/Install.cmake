# Installation in the GNUInstallDirs layout: headers, the three libraries, the zevastl tool and its
# man page, a CMake package (find_package(ZEVASTL CONFIG), targets ZEVASTL::ZEVABase,
# ZEVASTL::ZEVAFramework, ZEVASTL::ZEVASTLBase) and a pkg-config file. Both package descriptions
# locate the installed files relative to themselves, so `cmake --install <build> --prefix <anywhere>`
# gives a working tree.
include(CMakePackageConfigHelpers)

set(ZEVASTL_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/ZEVASTL)
set(ZEVASTL_INSTALL_PLUGIN_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/zevastl)

# The include folders here match the INSTALL_INTERFACE folders the targets declare.
install(TARGETS ZEVABase EXPORT ZEVASTLTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zeva/base)
install(TARGETS ZEVAFramework EXPORT ZEVASTLTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zeva/document)
# The plug-in's layers are object libraries linked in privately: their code is inside the plug-in
# and their headers are installed below, so the export needs none of them.
install(TARGETS ZEVASTLBase EXPORT ZEVASTLTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${ZEVASTL_MODEL_HEADERS} ${ZEVASTL_READER_HEADERS} ${ZEVASTL_PLUGIN_HEADERS}
  DESTINATION ${ZEVASTL_INSTALL_PLUGIN_INCLUDEDIR})
install(DIRECTORY writer/ DESTINATION ${ZEVASTL_INSTALL_PLUGIN_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

if(TARGET zevastl)
  install(TARGETS zevastl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${ZEVASTL_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# The plug-in loads its representation libraries from its own folder, so they go beside it: in
# the library folder, or with the DLLs in the program folder on Windows.
if(WIN32)
  set(ZEVASTL_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(ZEVASTL_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
if(TARGET ZEVASTLVisualization)
  install(TARGETS ZEVASTLVisualization LIBRARY DESTINATION ${ZEVASTL_INSTALL_PLUGIN_DIR})
endif()
install(TARGETS ZEVADefaultHeaderExporter LIBRARY DESTINATION ${ZEVASTL_INSTALL_PLUGIN_DIR})

install(EXPORT ZEVASTLTargets NAMESPACE ZEVASTL:: DESTINATION ${ZEVASTL_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/ZEVASTLConfig.cmake.in ${PROJECT_BINARY_DIR}/ZEVASTLConfig.cmake
  INSTALL_DESTINATION ${ZEVASTL_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZEVASTLConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZEVASTLConfig.cmake ${PROJECT_BINARY_DIR}/ZEVASTLConfigVersion.cmake
  DESTINATION ${ZEVASTL_INSTALL_CMAKEDIR})

# pkg-config finds the prefix from the folder of the .pc file, unless the library folder was
# given as an absolute path.
set(ZEVASTL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZEVASTL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH ZEVASTL_PC_UP "/prefix/${ZEVASTL_PKGCONFIG_DIR}" "/prefix")
  string(REGEX REPLACE "/$" "" ZEVASTL_PC_UP "${ZEVASTL_PC_UP}")
  set(ZEVASTL_PC_PREFIX "\${pcfiledir}/${ZEVASTL_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZEVASTL_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ZEVASTL_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/zevastl.pc.in ${PROJECT_BINARY_DIR}/zevastl.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zevastl.pc DESTINATION ${ZEVASTL_PKGCONFIG_DIR})
