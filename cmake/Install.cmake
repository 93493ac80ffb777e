# `cmake --install BUILD --prefix PREFIX` lays out:
#   PREFIX/lib/libTAVRO.so*             the library
#   PREFIX/include/TAVRO.h              its header
#   PREFIX/bin/tavro                    the command (finds the library through
#                                       its run path, wherever PREFIX is)
#   PREFIX/share/tavro/Data             the default Data, when it was built
#   PREFIX/lib/pkgconfig/tavro.pc       for pkg-config
#   PREFIX/lib/cmake/TAVRO/             for find_package(TAVRO)
# (lib may be lib/<multiarch> when PREFIX is /usr, as GNUInstallDirs says.)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVRO_INSTALL_DATA_ROOT ${CMAKE_INSTALL_DATADIR}/tavro)
set(TAVRO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TAVRO)

install(TARGETS TAVRO EXPORT TAVROTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/TAVRO.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tavro RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
file(RELATIVE_PATH _bin_to_lib /_prefix/${CMAKE_INSTALL_BINDIR} /_prefix/${CMAKE_INSTALL_LIBDIR})
set_target_properties(tavro PROPERTIES INSTALL_RPATH "$ORIGIN/${_bin_to_lib}")

# The Data directory as the builder made it: the logs and the new-word list
# that runs from the build tree leave in it stay behind.
if(TARGET tavro_default_data)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/Data DESTINATION ${TAVRO_INSTALL_DATA_ROOT}
          REGEX "/[0-9]+\\.(err|log)$" EXCLUDE
          REGEX "/NewWord\\.lst$" EXCLUDE
          REGEX "\\.tmp" EXCLUDE)
endif()

# pkg-config: every path relative to the file's own folder, so the prefix
# given to `cmake --install --prefix` (which may differ from the configured
# one) is right.
function(_tavro_pc_path out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
set(_pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${_pcdir}")
  message(FATAL_ERROR "CMAKE_INSTALL_LIBDIR must be relative to the prefix for tavro.pc")
endif()
file(RELATIVE_PATH TAVRO_PC_PREFIX /_prefix/${_pcdir} /_prefix)
string(REGEX REPLACE "/$" "" TAVRO_PC_PREFIX "${TAVRO_PC_PREFIX}")
_tavro_pc_path(TAVRO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
_tavro_pc_path(TAVRO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
_tavro_pc_path(TAVRO_PC_DATADIR "${TAVRO_INSTALL_DATA_ROOT}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavro.pc.in ${PROJECT_BINARY_DIR}/tavro.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavro.pc DESTINATION ${_pcdir})

# CMake package.
install(EXPORT TAVROTargets NAMESPACE TAVRO:: DESTINATION ${TAVRO_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TAVROConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TAVROConfig.cmake
  INSTALL_DESTINATION ${TAVRO_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_BINDIR TAVRO_INSTALL_DATA_ROOT)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TAVROConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TAVROConfig.cmake ${PROJECT_BINARY_DIR}/TAVROConfigVersion.cmake
        DESTINATION ${TAVRO_INSTALL_CMAKEDIR})
