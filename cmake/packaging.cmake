# cmake --install: the libraries, the headers, the Fortran module, a CMake
# package (find_package(aceops) -> aceops::aceops, aceops::hostrt,
# aceops::fortran), pkg-config files (aceops, aceops-hostrt, aceops-fortran),
# the example hosts with a CMakeLists.txt of their own (share/aceops/examples)
# and the documentation (share/doc/aceops); the aceops tool installs itself
# (tools/).
# The Fortran parts need a Fortran compiler, the stand-in parts a non-Windows
# target.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ACEOPS_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/aceops)
set(ACEOPS_INSTALL_FORTRANDIR ${CMAKE_INSTALL_INCLUDEDIR}/aceops/fortran)

# The stand-in run time is installed for hosts that bring none of their own;
# on Windows it only plays libifcoremd.dll in the tests.
if(WIN32)
  set(ACEOPS_INSTALL_STANDIN FALSE)
  set(ACEOPS_INSTALLED_TARGETS aceops)
else()
  set(ACEOPS_INSTALL_STANDIN TRUE)
  set(ACEOPS_INSTALLED_TARGETS aceops aceops_hostrt)
  # libaceops needs libaceops_hostrt, installed beside it.
  set_target_properties(aceops PROPERTIES INSTALL_RPATH "$ORIGIN")
  set_target_properties(aceops_hostrt PROPERTIES EXPORT_NAME hostrt)
  # Installed, the stand-in's header is <aceops/aceops_hostrt.h>.
  target_include_directories(aceops_hostrt PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endif()

if(TARGET aceops_fortran)
  list(APPEND ACEOPS_INSTALLED_TARGETS aceops_fortran)
  get_target_property(ACEOPS_FORTRAN_COMPILER_FOLDER aceops_fortran ACEOPS_COMPILER_FOLDER)
  get_target_property(ACEOPS_FORTRAN_MODULE_DIR aceops_fortran Fortran_MODULE_DIRECTORY)
  get_target_property(ACEOPS_FORTRAN_MODULE_SOURCE aceops_fortran ACEOPS_MODULE_SOURCE)
  set(ACEOPS_HAS_FORTRAN TRUE)
else()
  set(ACEOPS_FORTRAN_COMPILER_FOLDER "")
  set(ACEOPS_HAS_FORTRAN FALSE)
endif()

install(TARGETS ${ACEOPS_INSTALLED_TARGETS} EXPORT aceopsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES include/aceops/aceops.h include/aceops/fortran_runtime.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/aceops)
if(ACEOPS_INSTALL_STANDIN)
  install(FILES runtime/aceops_hostrt.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/aceops)
endif()

if(ACEOPS_HAS_FORTRAN)
  install(FILES ${ACEOPS_FORTRAN_MODULE_DIR}/aceops.mod
    DESTINATION ${ACEOPS_INSTALL_FORTRANDIR}/${ACEOPS_FORTRAN_COMPILER_FOLDER})
  # The source, for hosts whose compiler cannot read this .mod: the module as
  # the build expanded it from fortran/aceops.f90.in, plain Fortran 2008.
  install(FILES ${ACEOPS_FORTRAN_MODULE_SOURCE} DESTINATION ${ACEOPS_INSTALL_FORTRANDIR})
endif()

install(FILES examples/CMakeLists.txt examples/minimal_host.c examples/far_field_host.f90
  examples/method_host.c examples/multilevel_method.c examples/multilevel_method.h
  examples/example_problem.c examples/example_problem.h examples/distributed_host.c
  DESTINATION ${CMAKE_INSTALL_DATADIR}/aceops/examples)
install(PROGRAMS examples/python/error_against_order.py
  DESTINATION ${CMAKE_INSTALL_DATADIR}/aceops/examples/python)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/records.md docs/method.md docs/python.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

install(EXPORT aceopsTargets NAMESPACE aceops:: DESTINATION ${ACEOPS_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/aceopsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/packaging/aceopsConfig.cmake
  INSTALL_DESTINATION ${ACEOPS_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/packaging/aceopsConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/packaging/aceopsConfig.cmake
  ${PROJECT_BINARY_DIR}/packaging/aceopsConfigVersion.cmake cmake/aceopsFortranFolder.cmake
  DESTINATION ${ACEOPS_INSTALL_CMAKEDIR})

# pkg-config files find the prefix from their own place, so the tree can move.
file(RELATIVE_PATH ACEOPS_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" ACEOPS_PC_TO_PREFIX "${ACEOPS_PC_TO_PREFIX}")
set(ACEOPS_PC_FILES aceops)
if(ACEOPS_INSTALL_STANDIN)
  list(APPEND ACEOPS_PC_FILES aceops-hostrt)
endif()
if(ACEOPS_HAS_FORTRAN)
  list(APPEND ACEOPS_PC_FILES aceops-fortran)
endif()
foreach(pc ${ACEOPS_PC_FILES})
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/packaging/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${pc}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

if(ACEOPS_BUILD_TESTS AND NOT WIN32 AND NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(tests/package)
endif()
